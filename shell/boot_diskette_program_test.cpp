// The diskette preparation through the real program: an injected write failure on the
// boot sector, and two runs at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "boot/bootcode.h"
#include "tests/support/diskette.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;
using test_support::old_boot_sector;
using test_support::prepared_from;

// Judges the program by what it leaves behind: its exit status, the boot sector in the diskette
// image and the files in the diskette's root.
class BootDisketteProgram : public test_support::DisketteTest {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, and the test body doesn't run.
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        DisketteTest::SetUp();
    }
    // Each run with its own program directory and hard disk: they share the diskette and
    // its root. A command that may write prepares the diskette (one that only shows does not).
    test_support::RunResult run(const std::vector<std::string>& env = {}, const std::string& prog = "prog",
                                const std::string& command = "undo --list") {
        test_support::RunOptions o;
        o.env = env;
        const std::string hd = scratch_.file(prog + ".img");
        // Made only when missing, so a later run with the same prog finds the disk as the earlier
        // one left it.
        if (!test_support::exists(hd)) test_support::make_sparse(hd, 8u << 20);
        std::vector<std::string> args = {"--dir", scratch_.subdir(prog), "--disk", hd,
                                         "--boot-drive", "A", "--drive-root", root_, "--floppy", fd_};
        test_support::append_words(args, command);
        return test_support::run_setup(args, o);
    }
};

TEST_F(BootDisketteProgram, AFailedWriteLeavesTheOldSectorAndTheNextRunPrepares) {
    // The rule has no count, so it also fails the write that would put the old sector back: the
    // sector found afterwards was never overwritten.
    test_support::RunResult r = run({"VAREK_FAULTS=00:w:0:03"});
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_EQ(boot_sector(), old_boot_sector());
    // No fault this time. The marker is still absent from the boot sector, so the preparation goes
    // through all its steps again.
    r = run();
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_EQ(boot_sector(), prepared_from(old_boot_sector()));
    EXPECT_EQ(test_support::read_file(root("dos.ipl")), old_boot_sector());
}

TEST_F(BootDisketteProgram, CommandsThatOnlyShowPrepareNothing) {
    for (const char* show : {"disks", "disks --json", "status", "ptable"}) {
        test_support::RunResult r = run({}, "prog", show);
        EXPECT_EQ(r.status, 0) << show << r.both();
        EXPECT_EQ(boot_sector(), old_boot_sector()) << show;
        EXPECT_FALSE(test_support::exists(root("ivt.dat"))) << show;
        EXPECT_FALSE(test_support::exists(root("dos.ipl"))) << show;
    }
    // The counter-check: the same diskette is prepared once a command may write, so the loop above
    // didn't pass for lack of a usable diskette.
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(boot_sector(), prepared_from(old_boot_sector()));
}

TEST_F(BootDisketteProgram, TwoRunsAtOnceKeepTheOldSector) {
    for (int round = 0; round < 10; ++round) {
        // Each round needs an unprepared diskette, since a marker left from the last one would
        // make both runs stop early.
        ASSERT_TRUE(test_support::patch_file(fd_, 0, old_boot_sector()));
        std::remove(root("dos.ipl").c_str());
        test_support::RunResult a, b;
        std::thread t([&] { a = run({}, "prog1"); });
        b = run({}, "prog2");
        t.join();
        EXPECT_EQ(a.status, 0) << a.both();
        EXPECT_EQ(b.status, 0) << b.both();
        EXPECT_EQ(boot_sector(), prepared_from(old_boot_sector()));
        // Without turns, the later run could read the new boot sector and save that as dos.ipl,
        // losing the old one. Timing decides whether runs collide, hence several rounds.
        EXPECT_EQ(test_support::read_file(root("dos.ipl")), old_boot_sector());
    }
}

}  // namespace
