/*
 * Pins down how catalogue bytes become screen text and captions. The code page is shared by the
 * whole process, so each test selects its own before converting.
 */
#include "controls/screen_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenText, CataloguesAreReadInTheirCodePage) {
    tv::set_code_page("850");
    EXPECT_EQ(tv::code_page(), "850");
    // The literal is split because a hex escape takes every hex digit after it, so \xe1 would
    // swallow the e.
    EXPECT_EQ(tv::to_screen("Gr\x94\xe1" "e"), L"Gr\u00f6\u00dfe");
    EXPECT_EQ(tv::to_screen("\xd5"), L"\u0131");  // differs from 437
    tv::set_code_page("437");
    EXPECT_EQ(tv::to_screen("\xd5"), L"\u2552");
    EXPECT_EQ(tv::to_screen("\xb0\xdb"), L"\u2591\u2588");
}

TEST(ScreenText, BadCodePagesFallBackTo437) {
    for (const char* bad : {"", "abc", "8 50", "850;rm", "123456", "99999", "utf-8"}) {
        tv::set_code_page(bad);
        EXPECT_EQ(tv::code_page(), "437") << bad;
    }
    tv::set_code_page(nullptr);
    EXPECT_EQ(tv::code_page(), "437");
}

TEST(ScreenText, ControlCodesAndCaptions) {
    tv::set_code_page("437");
    // Codes 3, 4 and the newline pass through; 7 and 0x1b each become one blank.
    EXPECT_EQ(tv::to_screen("\x03" "a\nb\x04\x07\x1b"), L"\x03" L"a\nb\x04  ");
    EXPECT_EQ(tv::to_screen(nullptr), L"");
    EXPECT_EQ(tv::to_caption("~I~nstall"), L"&Install");
    EXPECT_EQ(tv::to_caption("~Y~es ~n~o"), L"&Yes no");
    EXPECT_EQ(tv::to_caption("plain"), L"plain");
}

}  // namespace
