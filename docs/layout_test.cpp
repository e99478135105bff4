// The markup layout: where paragraphs, bullets, boxes, headings and preformatted lines
// stand, how full lines are justified, and what happens at each limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docs/layout.h"

namespace {

struct Result {
    std::vector<std::string> lines;
    LayoutReport report;
    int32_t written = 0;
};

Result lay(const std::string& text, int width = 72, int capacity = 1 << 20, int chapter = 1) {
    Result r;
    std::vector<char> out(size_t(capacity) + 1, 0);
    r.written = layout_document(text.data(), int32_t(text.size()), out.data(), capacity, width, chapter, &r.report);
    std::string s(out.data(), size_t(r.written));
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') {
            r.lines.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    EXPECT_EQ(start, s.size()) << "the output ends inside a line";
    return r;
}

std::string words(int n, const char* word = "word") {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? " " : "") + word;
    return s;
}

std::string chars(int n, unsigned char c) { return std::string(size_t(n), char(c)); }

int first_column(const std::string& l) { return int(l.find_first_not_of(' ')); }

TEST(Layout, ParagraphFirstLineIndentJustifiedLinesAndLastLine) {
    // 30 words of 4 letters at width 72: 14 on the first line (indent 3), 14 on the second,
    // 2 on the last.
    const Result r = lay("$P " + words(15) + "\n" + words(15) + " $p\n");
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(first_column(r.lines[0]), 3);
    EXPECT_EQ(first_column(r.lines[1]), 1);
    EXPECT_EQ(first_column(r.lines[2]), 1);
    EXPECT_EQ(r.lines[0].size(), 72u);  // ends exactly in column 71
    EXPECT_EQ(r.lines[1].size(), 72u);
    EXPECT_EQ(r.lines[2], " word word");  // not justified
    EXPECT_EQ(r.report.warnings, 0);
}

TEST(Layout, JustificationSpreadsTheFreeColumnsFromTheLeft) {
    // Width 20: " aa bb cc dd ee ff" takes 18 columns; 2 free columns go to 5 gaps.
    const Result r = lay("$Pn aa bb cc dd ee ff gg $p\n", 20);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], " aa bb  cc dd  ee ff");
    EXPECT_EQ(r.lines[1], " gg");
    // Six free columns over three gaps: each gets three.
    // Four free columns over two gaps at width 19: each gets two more.
    EXPECT_EQ(lay("$Pn aaaa bbbb cccc dddd $p\n", 19).lines[0], " aaaa   bbbb   cccc");
}

TEST(Layout, BlocksAndTheirColumns) {
    const std::string top = " " + chars(1, 0xC9) + chars(69, 0xCD) + chars(1, 0xBB);
    const std::string bottom = " " + chars(1, 0xC8) + chars(69, 0xCD) + chars(1, 0xBC);
    const std::string side = chars(1, 0xBA);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"paragraph without indent", "$Pn one two $p\n", {" one two"}},
        {"bullet", "$B text $b\n", {"     " + chars(1, 0xFE) + " text"}},
        {"box", "$N text $n\n", {top, " " + side + " text" + std::string(64, ' ') + side, bottom}},
        {"heading", "$H Title $h\n", {"", "", "", "", " Title", " " + chars(71, 0xCD), ""}},
        {"preformatted", "$F\n  keep   its  spacing\n$f\n", {"       keep   its  spacing"}},
        {"preformatted centres a filled line", "$F centred $BR $f\n", {std::string(33, ' ') + "centred", ""}},
        {"dollar", "$Pn $$5 costs $$$$ $p\n", {" $5 costs $$$"}},
        {"long word", "$Pn " + std::string(45, 'a') + " $p\n", {" " + std::string(40, 'a') + " aaaaa"}},
        {"line break", "$Pn one $BR two $p\n", {" one", "", " two"}},
        {"chapter", "$Pn Chapter $(CHAPTER) $p\n", {" Chapter 7"}},
        {"comment", "# not shown\n$Pn shown $p\n", {" shown"}},
        {"rest of the line ignored", "$Pn one $T two three\nfour $p\n", {" one four"}},
        {"words at the end", "$Pn shown $p after\n", {" shown"}},
        {"carriage return outside", "$Pn one\r\ntwo $p\r\n", {" one two"}},
        {"carriage return inside", "$F\n\r\n$f\n", {"     \r"}},
        {"nested bullet in a box", "$N $B item $b $n\n",
         {top, "       " + chars(1, 0xFE) + " item", bottom}},
    };
    for (const Case& c : cases) {
        Result r;
        if (std::string(c.name) == "chapter")
            r = lay(c.text, 72, 1 << 20, 7);
        else
            r = lay(c.text);
        EXPECT_EQ(r.lines, c.lines) << c.name;
    }
}

TEST(Layout, OnlyTheFirstLineOfAnItemHasTheBullet) {
    const Result r = lay("$B " + words(16) + " $b\n");
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(r.lines[0][5]), 0xFE);
    EXPECT_EQ(first_column(r.lines[0].substr(6)) + 6, 7);
    EXPECT_EQ(first_column(r.lines[1]), 7);
    EXPECT_EQ(r.lines[1].find(char(0xFE)), std::string::npos);
}

TEST(Layout, BoxSideLinesStandInColumnsOneAndSeventyOne) {
    const Result r = lay("$N " + words(10) + "\n" + words(10) + " $n\n");
    ASSERT_EQ(r.lines.size(), 4u);
    for (size_t i = 1; i + 1 < r.lines.size(); ++i) {
        ASSERT_EQ(r.lines[i].size(), 72u);
        EXPECT_EQ(static_cast<unsigned char>(r.lines[i][1]), 0xBA);
        EXPECT_EQ(static_cast<unsigned char>(r.lines[i][71]), 0xBA);
        EXPECT_EQ(first_column(r.lines[i].substr(2)) + 2, 3);
    }
}

TEST(Layout, AuthorMistakesWarnWithoutChangingTheOutput) {
    struct Case {
        const char* name;
        std::string text;
        size_t lines;
    } cases[] = {
        {"unknown command", "$Pn one $X two $p\n", 1},
        {"close without open", "$p $Pn one $p\n", 1},
        {"close of another kind", "$B one $p\n", 1},
        {"block open at the end", "$Pn one $BR\n", 2},
        {"words left at the end", "$Pn one\n", 0},
        {"empty line ends the document", "$Pn one $p\n\n$Pn two $p\n", 1},
        {"unexpanded reference", "$Pn $(CALC (1 $p\n", 1},
    };
    for (const Case& c : cases) {
        const Result r = lay(c.text);
        EXPECT_GT(r.report.warnings, 0) << c.name;
        EXPECT_EQ(r.lines.size(), c.lines) << c.name;
    }
    // What an unbalanced reference left is shown as it stands.
    EXPECT_EQ(lay("$Pn $(CALC (1 $p\n").lines[0], " $(CALC (1");
}

TEST(Layout, LimitsCutRatherThanOverrun) {
    // A line beyond 1999 bytes: the rest of it is not read.
    Result r = lay("$Pn" + std::string(2100, ' ') + "hidden $p\n$Pn shown $p\n");
    EXPECT_GT(r.report.warnings, 0);
    EXPECT_EQ(r.lines, std::vector<std::string>{" shown"});

    // 21 words on an input line: the 21st is not shown.
    r = lay("$Pn\n" + words(20) + " last\n$p\n", 200);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_GT(r.report.warnings, 0);
    EXPECT_EQ(r.lines[0].find("last"), std::string::npos);

    // 26 short words for one display line: it ends after 25.
    r = lay("$Pn " + words(13, "a") + "\n" + words(13, "b") + " $p\n", 120);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_GT(r.report.warnings, 0);
    EXPECT_EQ(r.lines[1], " b");

    // An eleventh open block is ignored.
    std::string deep;
    for (int i = 0; i < 11; ++i) deep += "$B ";
    r = lay(deep + "item\n$BR\n", 120);
    EXPECT_GT(r.report.warnings, 0);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(first_column(r.lines[0]), 1 + 6 * 10 - 2);  // the bullet of the tenth level

    // A small buffer: whole lines only, and the report says the rest was cut.
    r = lay("$P " + words(15) + "\n" + words(15) + " $p\n", 72, 100);
    EXPECT_TRUE(r.report.cut);
    EXPECT_LE(r.written, 100);
    EXPECT_EQ(r.lines.size(), 1u);
}

TEST(Layout, NarrowAndNegativeWidthsStillEnd) {
    for (int width : {-5, 0, 1, 3, 8}) {
        const Result r = lay("$H Title $h\n$N $B " + words(5) + " $b $n\n$F\n pre\n$f\n", width);
        EXPECT_FALSE(r.report.cut) << width;
        EXPECT_GT(r.lines.size(), 4u) << width;
    }
}

}  // namespace
