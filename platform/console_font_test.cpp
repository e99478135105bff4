// The console font: the user's font and map are kept once and put back once.
#include "platform/console_font.h"

#include <gtest/gtest.h>

namespace {

class FakeConsole : public vpc::ConsoleDevice {
public:
    vpc::ConsoleFontData now;
    int sets = 0;
    bool refuseGet = false;
    bool get(vpc::ConsoleFontData* font) override {
        if (refuseGet) return false;
        *font = now;
        return true;
    }
    bool set(const vpc::ConsoleFontData& font) override {
        now = font;
        ++sets;
        return true;
    }
};

TEST(ConsoleFont, KeepsTheUsersFontAtTheFirstChangeAndPutsItBackOnce) {
    FakeConsole console;
    console.now.width = 8;
    console.now.height = 14;
    console.now.count = 256;
    console.now.glyphs.assign(256 * 32, 0x5A);
    console.now.unimap = {{0x263A, 1}, {0x0041, 65}};
    const vpc::ConsoleFontData user = console.now;

    std::vector<uint8_t> glyphs(256 * 16, 0);
    glyphs[0x41 * 16 + 3] = 0x81;  // a mark in row 3 of 'A'
    ASSERT_TRUE(vpc::apply_console_font(&console, 16, 256, glyphs.data(), "850"));
    EXPECT_EQ(console.now.height, 16u);
    EXPECT_EQ(console.now.glyphs[0x41 * 32 + 3], 0x81) << "32 rows per character on the console";
    // The map follows the font's code page: 0x94 is o-umlaut in 850 and in 437, 0xD5 the
    // dotless i only in 850.
    bool umlaut = false, dotless = false;
    for (const auto& [u, pos] : console.now.unimap) {
        umlaut = umlaut || (u == 0x00F6 && pos == 0x94);
        dotless = dotless || (u == 0x0131 && pos == 0xD5);
    }
    EXPECT_TRUE(umlaut);
    EXPECT_TRUE(dotless);

    // A second change (a language change rebuilds the interface) keeps the first copy.
    ASSERT_TRUE(vpc::apply_console_font(&console, 16, 256, glyphs.data(), "437"));
    vpc::restore_console_font();
    EXPECT_EQ(console.now.height, user.height);
    EXPECT_EQ(console.now.glyphs, user.glyphs);
    EXPECT_EQ(console.now.unimap, user.unimap);
    const int sets = console.sets;
    vpc::restore_console_font();
    EXPECT_EQ(console.sets, sets) << "restored once only";

    // Bad calls change nothing.
    EXPECT_FALSE(vpc::apply_console_font(&console, 33, 256, glyphs.data(), "437"));
    EXPECT_FALSE(vpc::apply_console_font(nullptr, 16, 256, glyphs.data(), "437"));
    EXPECT_EQ(console.sets, sets);
}

}  // namespace
