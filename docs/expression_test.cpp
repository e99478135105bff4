// References and CALC as a document uses them: the results of expressions by format,
// grouping, number forms and comparisons; the "-0" failures; nested and unbalanced
// references; a variable that refers to itself.
#include <gtest/gtest.h>

#include <string>

#include "docs/expression.h"

namespace {

std::string expand(const std::string& text, Environment& env) {
    return expand_references(String(text.c_str()), env).text();
}

struct Case {
    const char* text;
    const char* result;
};

TEST(Calc, ResultsAsTheDocumentShowsThem) {
    const Case cases[] = {
        {"$(CALC 7 / 2)", "4"},              // "%.0f" prints 3.5 without decimals
        {"$(CALC %.2f 7 / 2)", "3.50"},
        {"$(CALC (7/2)*2)", "8"},            // the parenthesis is printed as 4 first
        {"$(CALC %.1f (7/2)*2)", "7.0"},
        {"$(CALC 2+3*4)", "14"},
        {"$(CALC 2*3+4)", "10"},
        {"$(CALC 8-2-1)", "5"},              // equal precedence groups from the left
        {"$(CALC 16/4/2)", "2"},
        {"$(CALC 2*(3+4))", "14"},
        {"$(CALC ((1+2)*(3+4)))", "21"},
        {"$(CALC 0x10+1)", "17"},
        {"$(CALC 0XfF)", "255"},
        {"$(CALC 010+1)", "11"},             // decimal and octal read alike: decimal wins
        {"$(CALC 017)", "17"},
        {"$(CALC 08)", "8"},
        {"$(CALC %.3f 1.5e1/4)", "3.750"},
        {"$(CALC %.2f .25)", "0.25"},
        {"$(CALC 3 >= 3)", "1"},
        {"$(CALC 2 > 3)", "0"},
        {"$(CALC 2 < 3)", "1"},
        {"$(CALC 3 <= 2)", "0"},
        {"$(CALC 4 == 4)", "1"},
        {"$(CALC 4 != 4)", "0"},
        {"$(CALC 1+1 == 2)", "1"},           // comparisons bind less than sums
        {"$(CALC %5.1f 2)", "  2.0"},
        {"$(CALC %%%.0f 5)", "%5"},
        {"$(CALC 1 2 3)", "123"},            // the words are joined
        {"$(CALC 2* \\t3)", "6"},            // an escaped tab is a blank before a number
    };
    Environment env;
    for (const Case& c : cases) EXPECT_EQ(expand(c.text, env), c.result) << c.text;
}

TEST(Calc, FailuresGiveMinusZero) {
    const char* cases[] = {
        "$(CALC 1/0)", "$(CALC 1/(1-1))", "$(CALC -5+1)", "$(CALC)", "$(CALC abc)",
        "$(CALC 2*)", "$(CALC *2)", "$(CALC 1&1)",
        "$(CALC 1|0)", "$(CALC 2^3)", "$(CALC 2*-3)",
        "$(CALC %d 7)",        // not a floating conversion: never reaches printf
        "$(CALC %s 7)", "$(CALC %n 7)", "$(CALC %f%f 7)", "$(CALC %*f 7)",
        "$(CALC %.99999f 7)", "$(CALC %99.99f 1e38)",  // too long to print
        "$(CALC inf)", "$(CALC nan)",
    };
    Environment env;
    for (const char* c : cases) EXPECT_EQ(expand(c, env), "-0") << c;
    // Parentheses that a reference cannot hold unbalanced reach CALC through its words.
    for (const char* c : {"(2", "2)+1", "((1)", ")("}) {
        StringSet words;
        words.add(String(c));
        EXPECT_STREQ(calc_expression(words).text(), "-0") << c;
    }
}

TEST(Calc, ExpressionTreeGroupsByPrecedence) {
    // 1 - 2 * 3 + 4: the tree is ((1 - (2 * 3)) + 4).
    expr e;
    for (const cnode& t : {cnode(1, 0), cnode(0, kCalcSub), cnode(2, 0), cnode(0, kCalcMul), cnode(3, 0),
                           cnode(0, kCalcAdd), cnode(4, 0)})
        e.add(t);
    float v = 0;
    ASSERT_TRUE(e.evaluate(&v));
    EXPECT_EQ(v, -1.0f);
    ASSERT_EQ(e.root->kind, kCalcAdd);
    EXPECT_EQ(e.root->left->kind, kCalcSub);
    EXPECT_EQ(e.root->left->right->kind, kCalcMul);
    EXPECT_EQ(e.root->left->right->parent, e.root->left);

    expr empty;
    EXPECT_FALSE(empty.evaluate(&v));
}

TEST(Calc, LongAndDeepExpressionsEnd) {
    std::string many = "$(CALC 1";
    for (int i = 0; i < 400; ++i) many += "+1";
    Environment env;
    EXPECT_EQ(expand(many + ")", env), "401");
    std::string tooMany = "$(CALC 1";
    for (int i = 0; i < kCalcMaxTokens; ++i) tooMany += "+1";
    EXPECT_EQ(expand(tooMany + ")", env), "-0");
    // Parentheses nested deeper than the evaluator goes fail rather than exhaust the stack.
    const std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_EQ(expand("$(CALC " + deep + ")", env), "-0");
    const std::string fine = std::string(10, '(') + "1" + std::string(10, ')');
    EXPECT_EQ(expand("$(CALC " + fine + ")", env), "1");
}

TEST(References, VariablesNestingAndUnbalancedText) {
    Environment env;
    env.set(String("CHAPTER"), String("3"));
    env.set(String("A"), String("CHAPTER"));
    env.set(String("NAME"), String("Varek"));
    env.set(String("ESC"), String("a\\tb"));
    const Case cases[] = {
        {"Chapter $(CHAPTER).", "Chapter 3."},
        {"$($(A))", "3"},
        {"[$(MISSING)]", "[]"},
        {"$(NAME ignored words)", "Varek"},
        {"$(  NAME  )", "Varek"},
        {"$(CALC $(CHAPTER)*2)", "6"},
        {"$(CALC %.1f $(CHAPTER)/2) of $(NAME)", "1.5 of Varek"},
        {"$()", ""},                          // no word: the empty inner text
        {"a $(NAME) b $(CALC (1+1) c", "a Varek b $(CALC (1+1) c"},  // stops at the unbalanced one
        {"$(NAME", "$(NAME"},
        {"no references", "no references"},
        {"$$(NAME)", "$Varek"},               // the layout's "$$" is not the expansion's
    };
    for (const Case& c : cases) EXPECT_EQ(expand(c.text, env), c.result) << c.text;
    // A missing variable is created, empty.
    ASSERT_NE(env.find(String("MISSING")), nullptr);
    EXPECT_EQ(env.find(String("MISSING"))->value.length(), 0);
}

TEST(References, NestingStopsAtNineteenLevels) {
    Environment env;
    env.set(String("X"), String("v"));
    // $($( ... $(X) ... )): the innermost reference at depth n.
    auto nested = [](int n) {
        std::string s = "X";
        for (int i = 0; i < n; ++i) s = "$(" + s + ")";
        return s;
    };
    // Each level names the value of the one inside: make "v" name itself.
    env.set(String("v"), String("v"));
    EXPECT_EQ(expand(nested(19), env), "v");
    // One level more: the innermost reference stays text, names no variable, and so
    // every level around it becomes empty.
    EXPECT_EQ(expand(nested(20), env), "");
}

TEST(References, SelfReferenceEnds) {
    Environment env;
    env.set(String("SELF"), String("x$(SELF)"));
    env.set(String("TWO"), String("$(TWO)$(TWO)"));
    const std::string self = expand("$(SELF)", env);
    EXPECT_GT(self.size(), 100u);
    EXPECT_LE(self.size(), size_t(kExpandMaxText));
    EXPECT_EQ(self.find_first_not_of('x'), self.size() - 7);  // ends with the last "$(SELF)"
    EXPECT_LE(expand("$(TWO)", env).size(), size_t(kExpandMaxText));
    // The next call has its full budget again.
    EXPECT_EQ(expand("$(CALC 1+1)", env), "2");
}

}  // namespace
