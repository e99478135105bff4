/*
 * Checks the columns and texts of the rows against hand-computed values. A table covers the
 * alignment and row limit of colored_rows; single calls cover wrapping, cutting and the limits of
 * static_rows.
 */
#include "controls/text_layout.h"

#include <gtest/gtest.h>

namespace {

// With 20 letters in 80 columns, centring gives (80 - 20) / 2 = 30 and right alignment 80 - 20 =
// 60.
const std::wstring twenty(20, L'a');

TEST(ColoredText, LinesAreAlignedByTheirMark) {
    struct Case {
        const char* name;
        std::wstring text;
        int width, height;
        // One start column per expected row, so the length of the list is also the expected row
        // count.
        std::vector<int> columns;
    } cases[] = {
        {"centred", L"\x03" + twenty, 80, 1, {30}},
        {"right", L"\x04" + twenty, 80, 1, {60}},
        {"plain", twenty, 80, 1, {0}},
        {"centred, too wide", L"\x03" + twenty, 10, 1, {0}},
        {"right, too wide", L"\x04" + twenty, 10, 1, {0}},
        {"one line in three rows", twenty, 80, 3, {0}},
        {"empty lines vanish", L"one\n\n\x04two", 10, 3, {0, 7}},
        {"more lines than rows", L"a\nb\nc", 10, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        auto rows = tv::colored_rows(c.text, c.width, c.height);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the row
        // count.
        ASSERT_EQ(rows.size(), c.columns.size()) << c.name;
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].column, c.columns[i]) << c.name;
    }
    auto rows = tv::colored_rows(L"one\n\n\x04two", 10, 3);
    EXPECT_EQ(rows[1].text, L"two");  // the mark is not shown
    EXPECT_EQ(tv::colored_rows(twenty, 8, 1)[0].text, L"aaaaaaaa");  // cut at the width
}

TEST(StaticText, WrapsAtBlanksAndCentresMarkedLines) {
    // "one two" takes 7 of the 9 columns and starts at (9 - 7) / 2 = 1; "three" starts at (9 - 5)
    // / 2 = 2.
    auto rows = tv::static_rows(L"\x03" L"one two three\nleft", 9, 5);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, L"one two");
    EXPECT_EQ(rows[0].column, 1);
    EXPECT_EQ(rows[1].text, L"three");  // the centring holds up to the newline
    EXPECT_EQ(rows[1].column, 2);
    EXPECT_EQ(rows[2].text, L"left");
    EXPECT_EQ(rows[2].column, 0);

    rows = tv::static_rows(L"a\n\nb", 5, 5);  // an empty line stays a row here
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].text, L"");
    EXPECT_EQ(rows[2].text, L"b");

    // Ten letters in width 4 give rows of 4, 4 and 2.
    rows = tv::static_rows(L"abcdefghij", 4, 5);  // a word longer than the width is cut
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, L"abcd");
    EXPECT_EQ(rows[2].text, L"ij");

    // The height ends the rows even though text is left over.
    EXPECT_EQ(tv::static_rows(L"a\nb\nc\nd", 5, 2).size(), 2u);
    EXPECT_TRUE(tv::static_rows(L"text", 0, 2).empty());
}

}  // namespace
