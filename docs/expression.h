#pragma once
// References in the manual's documents: "$(NAME)" stands for a variable of the message
// catalogue, "$(CALC [format] expression)" for a computed number. References nest.
// Free of the toolkit and readable as C++17.
#include <stdint.h>

#include "config/environment.h"
#include "config/string.h"

// One node of an expression tree; made by copying a token, destroyed with its subtrees.
struct cnode {
    cnode* left = nullptr;
    cnode* right = nullptr;
    cnode* parent = nullptr;
    float value = 0;
    uint8_t kind = 0;  // 0 number, 1 to 13 operator

    cnode(float v, uint8_t k) : value(v), kind(k) {}
    cnode(const cnode& token) : value(token.value), kind(token.kind) {}
    cnode& operator=(const cnode&) = delete;
    ~cnode();

    int precedence() const;
};

// Operator kinds.
enum : uint8_t {
    kCalcNumber = 0,
    kCalcAdd = 1,
    kCalcSub = 2,
    kCalcMul = 3,
    kCalcDiv = 4,
    kCalcEq = 5,
    kCalcNe = 6,
    kCalcLt = 7,
    kCalcGt = 8,
    kCalcLe = 9,
    kCalcGe = 10,
    kCalcAnd = 11,  // "&", "|" and "^" are known but have no value
    kCalcOr = 12,
    kCalcXor = 13,
};

// An expression being built token by token and then evaluated.
class expr {
public:
    expr() = default;
    expr(const expr&) = delete;
    expr& operator=(const expr&) = delete;
    ~expr() { delete root; }

    // Hangs a copy of the token into the tree by precedence; equal precedence groups from
    // the left.
    void add(const cnode& token);
    // False for a missing operand, a division by zero or an operator without a value.
    bool evaluate(float* value) const;

    cnode* root = nullptr;
    cnode* current = nullptr;
};

// The result text of the words after "CALC": an optional printf format for one floating
// conversion ("%.0f" when none), then the expression. Every failure gives "-0".
String calc_expression(const StringSet& words);

// Replaces every reference in `text` by its value from `env` (a missing variable is
// created empty and expands to nothing). An unbalanced "$(" stops the expansion there and
// stays as it is. References nest at most 19 deep; the number of replacements per call is
// bounded, so that a variable that refers to itself still ends.
String expand_references(const String& text, Environment& env);

// Limits chosen here, for tests.
constexpr int kCalcMaxTokens = 1000;
constexpr int kCalcMaxParentheses = 64;
constexpr int32_t kExpandMaxSteps = 1024;
constexpr int32_t kExpandMaxText = 1 << 20;
