#include "docs/expression.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Operator {
    const char* text;
    uint8_t kind;
};
// In the order the tokenizer tries them: ">=" before ">", "==" before nothing shorter.
const Operator kOperators[] = {
    {">=", kCalcGe}, {"<=", kCalcLe}, {"+", kCalcAdd}, {"-", kCalcSub}, {"*", kCalcMul},
    {"/", kCalcDiv}, {"==", kCalcEq}, {"!=", kCalcNe}, {">", kCalcGt}, {"<", kCalcLt},
    {"&", kCalcAnd}, {"|", kCalcOr}, {"^", kCalcXor},
};

// As this text begins with an operator, a failed parenthesis at the start or after another
// operator leaves an operand missing, and the enclosing expression fails as well.
const char kFailed[] = "-0";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number (digits, a point, an exponent) after optional blanks:
// the characters it takes, 0 when there is none.
size_t read_decimal(const std::string& s, size_t at, float* value) {
    size_t i = at;
    while (i < s.size() && blank(s[i])) ++i;
    const size_t start = i;
    size_t digits = 0;
    while (i < s.size() && digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && digit(s[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together, so ".5" and "5." are numbers while a lone
    // "." is not.
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // Looks ahead with j and moves i only when a digit follows: "2e+" is taken as "2", and the
        // "e" is left for the next token.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && digit(s[j])) {
            while (j < s.size() && digit(s[j])) ++j;
            i = j;
        }
    }
    // from_chars does not depend on the locale the terminal set.
    double d = 0;
    const auto r = std::from_chars(s.data() + start, s.data() + i, d);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small is zero, too large is infinite.
        const size_t e = s.find_first_of("eE", start);
        // The test e < i keeps an "e" behind this number from being used. "1e-400" becomes 0 and
        // "1e400" infinity; without an exponent the result is infinity.
        d = e < i && e + 1 < i && s[e + 1] == '-' ? 0.0 : HUGE_VAL;
    }
    *value = float(d);
    // The count includes the skipped blanks, so the caller can add it to its position directly.
    return i - at;
}

// An integer after optional blanks: "0x" hexadecimal, a leading 0 octal, else decimal.
size_t read_integer(const std::string& s, size_t at, float* value) {
    size_t i = at;
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size() || !digit(s[i])) return 0;
    unsigned base = 10;
    if (s[i] == '0') {
        base = 8;
        // The prefix counts only with a hexadecimal digit behind it; otherwise "0x" reads as a 0
        // of one character.
        if (i + 2 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            base = 16;
            i += 2;
        }
    }
    // Summing in a double lets a long run of digits lose precision instead of wrapping around as
    // an integer would.
    double v = 0;
    size_t n = 0;
    for (; i < s.size(); ++i, ++n) {
        const char c = s[i];
        unsigned d;
        if (digit(c)) d = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
        else break;
        if (d >= base) break;
        v = v * base + d;
    }
    *value = float(v);
    return i - at;
}

bool apply(uint8_t kind, float a, float b, float* out) {
    switch (kind) {
    case kCalcAdd: *out = a + b; return true;
    case kCalcSub: *out = a - b; return true;
    case kCalcMul: *out = a * b; return true;
    case kCalcDiv:
        if (b == 0.0f) return false;  // +0 and -0 alike
        *out = a / b;
        return true;
    case kCalcEq: *out = a == b ? 1.0f : 0.0f; return true;
    case kCalcNe: *out = a != b ? 1.0f : 0.0f; return true;
    case kCalcLt: *out = a < b ? 1.0f : 0.0f; return true;
    case kCalcGt: *out = a > b ? 1.0f : 0.0f; return true;
    case kCalcLe: *out = a <= b ? 1.0f : 0.0f; return true;
    case kCalcGe: *out = a >= b ? 1.0f : 0.0f; return true;
    default: return false;  // "&", "|", "^"
    }
}

// A null node is a missing operand, and its failure passes up through every enclosing operator.
// The recursion is bounded because evaluate_text limits the number of tokens.
bool evaluate_node(const cnode* n, float* out) {
    if (!n) return false;
    if (n->kind == kCalcNumber) {
        *out = n->value;
        return true;
    }
    float a, b;
    if (!evaluate_node(n->left, &a) || !evaluate_node(n->right, &b)) return false;
    return apply(n->kind, a, b, out);
}

// The format must hold exactly one conversion of a floating-point number (flags, a width
// and a precision of up to two digits each) besides "%%": nothing else reaches printf.
bool usable_format(const std::string& f) {
    int conversions = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        ++i;
        while (i < f.size() && std::strchr("-+ #0", f[i]) && f[i]) ++i;
        // A third digit is not skipped and then fails as a conversion letter, so "%100f" is
        // refused.
        for (int k = 0; k < 2 && i < f.size() && digit(f[i]); ++k) ++i;
        if (i < f.size() && f[i] == '.') {
            ++i;
            for (int k = 0; k < 2 && i < f.size() && digit(f[i]); ++k) ++i;
        }
        // strchr also finds the terminating zero, so a zero character needs its own test. Length
        // modifiers and "*" are refused here, because print passes exactly one double.
        if (i >= f.size() || !std::strchr("fFeEgGaA", f[i]) || !f[i]) return false;
        ++conversions;
    }
    return conversions == 1;
}

std::string print(const std::string& format, float value) {
    char out[128];
    const int n = std::snprintf(out, sizeof out, format.c_str(), double(value));
    // A result of 128 characters or more would be cut off, so it counts as a failure: 1e30 with
    // "%.99f" needs 131.
    if (n < 0 || n >= int(sizeof out)) return kFailed;
    return out;
}

// Steps 3 to 5: parentheses first, innermost by recursion, then the flat expression.
std::string evaluate_text(std::string s, const std::string& format, int depth) {
    if (depth > kCalcMaxParentheses) return kFailed;
    for (;;) {
        const size_t open = s.find('(');
        if (open == std::string::npos) break;
        int count = 1;
        size_t i = open + 1;
        for (; i < s.size() && count > 0; ++i) {
            if (s[i] == '(') ++count;
            else if (s[i] == ')') --count;
        }
        if (count != 0) return kFailed;
        // Here i is one past the matching ")": in "2*(3+4)" open is 2 and i is 7, which gives the
        // three characters "3+4". The result returns as text in the caller's format and is rounded
        // by it: with "%.0f", "(7/2)*2" becomes "4*2" and yields 8.
        const std::string inner = evaluate_text(s.substr(open + 1, i - 1 - open - 1), format, depth + 1);
        s = s.substr(0, open) + inner + s.substr(i);
    }
    expr e;
    int tokens = 0;
    for (size_t at = 0; at < s.size();) {
        if (++tokens > kCalcMaxTokens) return kFailed;
        bool matched = false;
        // Operators are tried before numbers, so "-" is never read as the sign of a number.
        for (const Operator& op : kOperators) {
            const size_t n = std::strlen(op.text);
            if (s.compare(at, n, op.text) == 0) {
                e.add(cnode(0, op.kind));
                at += n;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        float f = 0, k = 0;
        const size_t nf = read_decimal(s, at, &f);
        const size_t nk = read_integer(s, at, &k);
        if (nf == 0 && nk == 0) return kFailed;
        // The longer reading wins and a tie goes to the decimal one: "0x1F" is 31, as the decimal
        // reader takes only its "0", while "010" is 10.
        e.add(cnode(nk > nf ? k : f, kCalcNumber));
        at += nk > nf ? nk : nf;
    }
    float value;
    if (!e.evaluate(&value)) return kFailed;
    return print(format, value);
}

// ---- expansion -------------------------------------------------------------------------

// What one expansion may still spend, shared by every step so that nesting and the number
// of replacements stay bounded.
struct Budget {
    int nesting = 0;
    int32_t stepsLeft = kExpandMaxSteps;
};

void expand_all(std::string& text, Environment& env, Budget& budget);

// One replacement of the first reference; false when nothing was replaced.
bool replace_first(std::string& text, Environment& env, Budget& budget) {
    struct Level {
        int& nesting;
        explicit Level(int& n) : nesting(n) { ++nesting; }
        ~Level() { --nesting; }
    } level{budget.nesting};
    if (budget.nesting >= 20 || budget.stepsLeft <= 0) return false;
    const size_t at = text.find("$(");
    if (at == std::string::npos) return false;
    int count = 1;
    size_t i = at + 2;
    for (; i < text.size() && count > 0; ++i) {
        if (text[i] == '(') ++count;
        else if (text[i] == ')') --count;
    }
    if (count != 0) return false;  // unbalanced: stays as it is
    --budget.stepsLeft;
    std::string inner = text.substr(at + 2, i - 1 - (at + 2));
    expand_all(inner, env, budget);

    StringSet words;
    words.split(String(inner.c_str()), " \t");
    StringSet trimmed;
    words.forEach([&](const String& w) {
        String t(w.text());
        t.trimUnescape(" \t");
        trimmed.add(t);
    });
    if (trimmed.count() > 0) {
        const String first = trimmed.at(0);
        if (first.equalsText("CALC")) {
            const String r = calc_expression(trimmed.slice(1, trimmed.count() - 1));
            inner.assign(r.text(), size_t(r.length()));
        } else {
            const String& v = env.lookup(first);
            inner.assign(v.text(), size_t(v.length()));
        }
    }
    if (at + inner.size() + (text.size() - i) > size_t(kExpandMaxText)) return false;
    text = text.substr(0, at) + inner + text.substr(i);
    return true;
}

void expand_all(std::string& text, Environment& env, Budget& budget) {
    while (replace_first(text, env, budget)) {
    }
}

}  // namespace

// Children are owned, the parent link is not. Copying a token leaves its links null, so the
// temporary tokens in evaluate_text delete nothing.
cnode::~cnode() {
    delete left;
    delete right;
}

// A number binds tighter than any operator and so always lands below one. Comparisons lie between
// sums and the bit operators: "1+2==3" groups as "(1+2)==3".
int cnode::precedence() const {
    switch (kind) {
    case kCalcNumber: return 1000;
    case kCalcMul:
    case kCalcDiv: return 20;
    case kCalcAdd:
    case kCalcSub: return 14;
    case kCalcAnd:
    case kCalcOr:
    case kCalcXor: return 7;
    default: return 9;  // comparisons
    }
}

// current is the node added last and has no right child yet, so setting one loses nothing.
void expr::add(const cnode& token) {
    cnode* n = new cnode(token);
    if (!root) {
        root = current = n;
        return;
    }
    const int p = n->precedence();
    if (p > current->precedence()) {
        n->parent = current;
        current->right = n;
        current = n;
        return;
    }
    // Climbs past nodes that bind at least as tightly; the new node then takes the finished
    // subtree as its left operand. In "2+3*4" the "*" stops below "+" and takes over the 3; in
    // "8-3-2" the second "-" rises above the first, giving 3.
    cnode* c = current;
    while (c && p <= c->precedence()) c = c->parent;
    if (c) {
        n->left = c->right;
        if (n->left) n->left->parent = n;
        n->parent = c;
        c->right = n;
    } else {
        n->left = root;
        root->parent = n;
        root = n;
    }
    current = n;
}

bool expr::evaluate(float* value) const { return evaluate_node(root, value); }

String calc_expression(const StringSet& words) {
    std::string format = "%.0f";
    int32_t first = 0;
    // A format needs an expression behind it, so a single word is always the expression. The words
    // "%.1f" and "7/2" give "3.5".
    if (words.count() >= 2 && words.at(0).text()[0] == '%') {
        format = words.at(0).text();
        first = 1;
    }
    // Must come before evaluate_text, which hands the format to snprintf at every parenthesis
    // level.
    if (!usable_format(format)) return String(kFailed);
    std::string s;
    // Joined without blanks, so "1 + 2" becomes "1+2" and the words "1" and "0" become 10.
    for (int32_t i = first; i < words.count(); ++i) s += words.at(i).text();
    return String(evaluate_text(s, format, 0).c_str());
}

String expand_references(const String& text, Environment& env) {
    Budget budget;
    std::string s(text.text(), size_t(text.length()));
    expand_all(s, env, budget);
    return String(s.c_str());
}
