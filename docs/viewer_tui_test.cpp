// The documentation viewer through the real menus of setup in a tmux pane, on a scratch
// copy of the program directory with the shipped manual: scrolling, the index on F1,
// choosing a chapter, and a chapter chosen after the window grew.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/tui/setup_tui.h"

namespace {


class ViewerTui : public tmux_test::SetupTui {
protected:
    void SetUp() override {
        SetupTui::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!exists("manual.arh")) GTEST_SKIP() << "manual.arh is not built";
        start("Operations");
    }
    void openViewer() {
        keys("Down");  // from "Licence agreement" to "Documentation"
        keys("Enter");
        ASSERT_TRUE(waitFor("1. About setup and this manual")) << screen();
    }
    void choose(int downs) {
        keys("F1");
        ASSERT_TRUE(waitFor("Contents")) << screen();
        for (int i = 0; i < downs; ++i) keys("Down");
        keys("Enter");
    }
    bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }
    // The length of the heading's rule: the longest run of double lines on a screen row
    // that is not the window's frame.
    size_t rule() {
        std::istringstream in(screen());
        std::string line;
        size_t best = 0;
        const std::string bar = "\u2550";
        while (std::getline(in, line)) {
            if (line.find("\u2554") != std::string::npos || line.find("\u255A") != std::string::npos) continue;
            size_t run = 0;
            for (size_t at = 0; (at = line.find(bar, at)) != std::string::npos;) {
                size_t n = 0;
                while (line.compare(at, bar.size(), bar) == 0) at += bar.size(), ++n;
                run = std::max(run, n);
            }
            best = std::max(best, run);
        }
        return best;
    }
};

TEST_F(ViewerTui, ScrollsTheFirstChapter) {
    openViewer();
    keys("NPage");
    ASSERT_TRUE(waitFor("F5 makes the window")) << screen();
    EXPECT_FALSE(shows("1. About setup and this manual"));
    keys("End");
    ASSERT_TRUE(waitFor("one yourself (chapter")) << screen();
    keys("Home");
    ASSERT_TRUE(waitFor("1. About setup and this manual")) << screen();
    keys("Down");
    keys("Down");
    keys("Down");
    keys("Down");
    EXPECT_FALSE(shows("1. About setup and this manual")) << screen();
    // Esc closes the viewer; the main menu takes the keys again.
    keys("Escape");
    EXPECT_FALSE(waitFor("1. About setup", 1)) << screen();
    keys("Escape");
    EXPECT_EQ(exitStatus(), 0) << screen();
}

TEST_F(ViewerTui, IndexChoosesAChapterAndKeepsTheRowChosen) {
    openViewer();
    choose(2);
    ASSERT_TRUE(waitFor("3. The menus")) << screen();
    EXPECT_TRUE(shows("The screen shows a header line")) << screen();
    EXPECT_FALSE(waitFor("Contents", 1)) << screen();
    // The index opens on the row chosen last: Enter takes chapter 3 again, Esc changes
    // nothing.
    keys("NPage");
    ASSERT_FALSE(shows("3. The menus")) << screen();
    choose(0);
    EXPECT_FALSE(waitFor("Contents", 1)) << screen();
    // Not reloaded: still scrolled down, and not chapter 1.
    EXPECT_FALSE(shows("3. The menus")) << screen();
    EXPECT_FALSE(shows("1. About setup")) << screen();
    keys("F1");
    ASSERT_TRUE(waitFor("Contents")) << screen();
    keys("Escape");
    EXPECT_FALSE(waitFor("Contents", 1)) << screen();
    choose(1);
    ASSERT_TRUE(waitFor("4. Installing Varek")) << screen();
}

TEST_F(ViewerTui, AChapterChosenAfterAResizeFillsTheNewWidth) {
    openViewer();
    EXPECT_EQ(rule(), 71u) << screen();  // 74 columns of interior, 72 laid out
    resize(100, 30);
    ASSERT_TRUE(waitFor("1. About setup")) << screen();
    // The document shown keeps its layout until another one is chosen.
    EXPECT_EQ(rule(), 71u) << screen();
    choose(3);
    ASSERT_TRUE(waitFor("4. Installing Varek")) << screen();
    EXPECT_EQ(rule(), 91u) << screen();
}

}  // namespace
