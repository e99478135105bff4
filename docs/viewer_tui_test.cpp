// The documentation viewer through the real menus of setup in a tmux pane, on a scratch
// copy of the program directory with the shipped manual: scrolling, the index on F1,
// choosing a chapter, and a chapter chosen after the window grew.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/tui/tmux_session.h"

namespace {

using tmux_test::quote;
using tmux_test::run;

class ViewerTui : public ::testing::Test, protected tmux_test::Session {
protected:
    void SetUp() override {
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        const std::string dist = VS_DIST_DIR;
        if (access((dist + "/setup").c_str(), X_OK) != 0) GTEST_SKIP() << "setup is not built";
        if (access((dist + "/manual.arh").c_str(), F_OK) != 0) GTEST_SKIP() << "manual.arh is not built";
        char dir[] = "/tmp/docs_tui.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        prog_ = dir_ + "/prog";
        const std::string cmd = "mkdir " + quote(prog_) + " && cd " + quote(dist) +
                                " && cp setup manual.arh *.fnt message.* fonts.ini fsc.ini " + quote(prog_) +
                                // the settings that ship, not those of the last run
                                " && cp " + quote(VS_SOURCE_DIR "/data/setup.ini") + " " + quote(prog_) +
                                " && echo 'TimesOpened = 4' >> " + quote(prog_ + "/setup.ini") +
                                " && truncate -s 16M " + quote(dir_ + "/hd.img");
        ASSERT_EQ(system(cmd.c_str()), 0);
        use_directory(dir_);
        Session::start(quote(prog_ + "/setup") + " --dir " + quote(prog_) + " --disk " +
                       quote(dir_ + "/hd.img"));
        ASSERT_TRUE(waitFor("Operations")) << screen();
    }
    void TearDown() override {
        stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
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

    std::string dir_, prog_;
};

TEST_F(ViewerTui, ScrollsTheFirstChapter) {
    openViewer();
    keys("NPage");
    ASSERT_TRUE(waitFor("F5 makes the window")) << screen();
    EXPECT_FALSE(shows("1. About setup and this manual"));
    keys("End");
    ASSERT_TRUE(waitFor("does nothing yet")) << screen();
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
    run("tmux -S " + quote(dir_ + "/tmux.sock") + " resize-window -t t -x 100 -y 30");
    ASSERT_TRUE(waitFor("1. About setup")) << screen();
    // The document shown keeps its layout until another one is chosen.
    EXPECT_EQ(rule(), 71u) << screen();
    choose(3);
    ASSERT_TRUE(waitFor("4. Installing Varek")) << screen();
    EXPECT_EQ(rule(), 91u) << screen();
}

}  // namespace
