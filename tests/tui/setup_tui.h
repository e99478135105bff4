#pragma once
// The fixture of the tests that drive setup's menus in a tmux pane: a scratch copy of the
// program directory (past its first run: no licence question), a 64 MB disk image hd.img
// beside it, and the program started on both.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/tui/tmux_session.h"

namespace tmux_test {

class SetupTui : public ::testing::Test, protected Session {
protected:
    void SetUp() override {
        if (tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        setup_ = test_support::setup_program();
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        if (!test_support::exists(test_support::dist_dir() + "/engprof.arh"))
            GTEST_SKIP() << "the archives are not built";
        ASSERT_TRUE(dir_.ok());
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(
            prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini", "fsc.ini", "setup.ini"}));
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                             test_support::read_text(prog_ + "/setup.ini") + "TimesOpened = 4\n"));
        ASSERT_TRUE(test_support::make_sparse(disk(), uint64_t(64) << 20));
        use_directory(dir_.path());
    }
    // The server goes before its directory does.
    void TearDown() override { stop(); }

    std::string disk() const { return dir_.file("hd.img"); }
    bool exists(const std::string& name) const { return test_support::exists(prog_ + "/" + name); }

    // setup on the disk as a command, nothing on its standard input; its output and messages.
    std::string command(const std::string& args) {
        std::vector<std::string> argv = {"--dir", prog_, "--disk", disk()};
        test_support::append_words(argv, args);
        return test_support::run_setup(argv).both();
    }
    // The menus of setup on the disk, once `first` shows.
    // `errors`: a file that takes the program's standard error (what it says after the screen).
    void start(const char* first = "Licence agreement", const std::string& errors = "") {
        Session::start(quote(setup_) + " --dir " + quote(prog_) + " --disk " + quote(disk()) +
                       (errors.empty() ? "" : " 2>" + quote(errors)));
        ASSERT_TRUE(waitFor(first)) << screen();
    }

    // From the main menu into an entry of a submenu: Downs from the focused main button
    // (Operations is 2 down, Settings 3), `submenuEntry` to show the submenu is open,
    // Downs from its first entry.
    void menu(int mainDowns, int subDowns, const char* submenuEntry) {
        for (int i = 0; i < mainDowns; ++i) keys("Down");
        keys("Enter");
        ASSERT_TRUE(waitFor(submenuEntry)) << screen();
        for (int i = 0; i < subDowns; ++i) keys("Down");
        keys("Enter");
    }
    // Esc until the main menu closes and the program ends.
    void quit() {
        for (int i = 0; i < 3 && exitStatus(0) < 0; ++i) keys("Escape");
        EXPECT_EQ(exitStatus(), 0) << screen();
    }

    // The value of `key` in the program directory's setup.ini; "<missing>" without it.
    std::string setting(const std::string& key) const {
        std::istringstream in(test_support::read_text(prog_ + "/setup.ini"));
        for (std::string l; std::getline(in, l);) {
            const size_t eq = l.find('=');
            if (eq == std::string::npos || eq == 0) continue;
            const size_t k = l.find_last_not_of(' ', eq - 1);
            if (k == std::string::npos || l.substr(0, k + 1) != key) continue;
            const size_t v = l.find_first_not_of(' ', eq + 1);
            return v == std::string::npos ? std::string() : l.substr(v);
        }
        return "<missing>";
    }
    // Sets `key` (a line of it that is there) in setup.ini.
    void set_setting(const std::string& key, const std::string& value) {
        std::istringstream in(test_support::read_text(prog_ + "/setup.ini"));
        std::string text;
        for (std::string l; std::getline(in, l);) text += (l.rfind(key + " ", 0) == 0 ? key + " = " + value : l) + "\n";
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini", text));
    }

    test_support::ScratchDir dir_;
    std::string setup_, prog_;
};

}  // namespace tmux_test
