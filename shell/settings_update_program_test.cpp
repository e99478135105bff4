// The update file's settings are never lost: it goes only once setup.ini holds them, whether
// the run is killed in front of a file replacement or setup.ini cannot be written at all.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::read_text;
using test_support::write_text;

class SettingsUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(test_support::copy_program_files(dir_.path(), {"message.*", "fonts.ini", "fsc.ini", "*.arh"}));
        ASSERT_TRUE(test_support::make_sparse(dir_.file("hd.img"), 64ull << 20));
    }
    // A command that may change things, so that the update file is merged: an
    // installation, which this blank disk refuses.
    test_support::RunResult run_task(int killAt = 0) {
        test_support::RunOptions o;
        if (killAt > 0) o.env = {"VAREK_KILL_RENAME=" + std::to_string(killAt)};
        return test_support::run_setup({"--dir", dir_.path(), "--disk", dir_.file("hd.img"), "install", "--yes"}, o);
    }
    bool update_kept() { return test_support::exists(dir_.file("setup.upd")); }
    bool merged() { return read_text(dir_.file("setup.ini")).find("Modification = lite") != std::string::npos; }

    test_support::ScratchDir dir_{"settupd"};
};

TEST_F(SettingsUpdate, AKilledRunKeepsTheUpdateOrHasSavedIt) {
    int kills = 0;
    for (int n = 1; n < 8; ++n) {
        SCOPED_TRACE("VAREK_KILL_RENAME=" + std::to_string(n));
        ASSERT_TRUE(write_text(dir_.file("setup.ini"), "SetupLanguage = eng\nTimesOpened = 3\n"));
        ASSERT_TRUE(write_text(dir_.file("setup.upd"), "Modification = lite\n"));
        const auto r = run_task(n);
        EXPECT_TRUE(update_kept() || merged()) << read_text(dir_.file("setup.ini")) << r.err;
        if (r.status != 128 + 9) break;
        ++kills;
        // The next run takes it from wherever the kill left it.
        run_task();
        EXPECT_FALSE(update_kept());
        EXPECT_TRUE(merged()) << read_text(dir_.file("setup.ini"));
    }
    EXPECT_GE(kills, 1) << "the run replaced no file";
}

// setup.ini that is no file: the update cannot become it, and stays.
TEST_F(SettingsUpdate, AnUpdateThatCannotBecomeSetupIniIsKept) {
    ASSERT_TRUE(!dir_.subdir("setup.ini").empty());
    ASSERT_TRUE(write_text(dir_.file("setup.upd"), "Modification = lite\n"));
    const auto r = run_task();
    EXPECT_TRUE(update_kept());
    EXPECT_NE(r.err.find("setup.upd could not become setup.ini; it is kept"), std::string::npos) << r.err;
}

}  // namespace
