/*
 * Checks that a complete font file reaches the display adapter once and that a bad file or a lack
 * of DOS memory leaves it alone. A font sink set in SetUp counts the loads and keeps their
 * figures, and the number of allocated blocks shows whether the transfer block was freed.
 */
#include "config/screen_font.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/vpc.h"

#include "tests/support/machine.h"
#include "tests/support/scratch.h"

namespace {

class ScreenFont : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        vpc::set_font_sink([this](int height, int first, int count, const uint8_t* glyphs) {
            ++calls_;
            height_ = height;
            first_ = first;
            count_ = count;
            lastGlyph_ = glyphs[height * count - 1];
        });
    }
    // Every byte is 0x18 but the last, 0x7E, so finding that value at the end shows the font
    // arrived to its last byte.
    std::string file(const char* name, size_t bytes) {
        std::string path = dir_ + "/" + name;
        std::vector<char> data(bytes, 0x18);
        if (bytes) data.back() = 0x7E;
        std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        return path;
    }
    test_support::ScratchDir scratch_{"font"};
    test_support::MachineGuard machine_;  // no font sink after the test
    std::string dir_;
    // first_ starts at -1 because 0 is the value a load must deliver.
    int calls_ = 0, height_ = 0, first_ = -1, count_ = 0;
    uint8_t lastGlyph_ = 0;
};

TEST_F(ScreenFont, AWholeFontGoesToTheAdapter) {
    load_screen_font(file("ok.fnt", 4096).c_str());
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(height_, 16);
    EXPECT_EQ(first_, 0);
    EXPECT_EQ(count_, 256);
    EXPECT_EQ(lastGlyph_, 0x7E);
    EXPECT_EQ(vpc::allocated_blocks(), 0);  // the transfer block is given back
}

TEST_F(ScreenFont, ShortMissingOrUnnamedFilesChangeNothing) {
    load_screen_font(file("short.fnt", 4095).c_str());
    load_screen_font(file("empty.fnt", 0).c_str());
    load_screen_font((dir_ + "/missing.fnt").c_str());
    load_screen_font("");
    load_screen_font(nullptr);
    EXPECT_EQ(calls_, 0);
    EXPECT_EQ(vpc::allocated_blocks(), 0);
}

TEST_F(ScreenFont, NoConventionalMemoryChangesNothing) {
    uint16_t seg, sel, largest = 0;
    // A request too big to grant reports the largest free block; taking that one leaves too little
    // for the font's 256 paragraphs.
    ASSERT_FALSE(vpc::dpmi_allocate_dos(0xFFFF, &seg, &sel, &largest));
    ASSERT_TRUE(vpc::dpmi_allocate_dos(largest, &seg, &sel));
    load_screen_font(file("ok.fnt", 4096).c_str());
    EXPECT_EQ(calls_, 0);
    vpc::dpmi_free_dos(sel);
}

}  // namespace
