// The diskette preparation through the real program: an injected write failure on the
// boot sector, and two runs at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "boot/bootcode.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;

Bytes old_boot_sector() {
    Bytes b(512);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 17 + 3);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

Bytes prepared_from(const Bytes& old) {
    Bytes b(diskette_boot_template(), diskette_boot_template() + 512);
    std::copy(old.begin() + 3, old.begin() + 62, b.begin() + 3);
    return b;
}

class BootDisketteProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        ASSERT_TRUE(scratch_.ok());
        root_ = scratch_.subdir("root");
        fd_ = scratch_.file("fd.img");
        ASSERT_TRUE(test_support::make_sparse(fd_, 1474560));
        ASSERT_TRUE(test_support::patch_file(fd_, 0, old_boot_sector()));
    }
    // Each run with its own program directory and hard disk: they share the diskette and
    // its root.
    test_support::RunResult run(const std::vector<std::string>& env = {}, const std::string& prog = "prog") {
        test_support::RunOptions o;
        o.env = env;
        const std::string hd = scratch_.file(prog + ".img");
        if (!test_support::exists(hd)) test_support::make_sparse(hd, 8u << 20);
        return test_support::run_setup({"--dir", scratch_.subdir(prog), "--disk", hd,
                                        "--boot-drive", "A", "--drive-root", root_, "--floppy", fd_, "disks"},
                                       o);
    }
    Bytes boot_sector() const {
        Bytes all = test_support::read_file(fd_);
        return Bytes(all.begin(), all.begin() + 512);
    }
    std::string root(const std::string& name) const { return root_ + "/" + name; }

    test_support::ScratchDir scratch_{"diskette"};
    std::string root_, fd_;
};

TEST_F(BootDisketteProgram, AFailedWriteLeavesTheOldSectorAndTheNextRunPrepares) {
    test_support::RunResult r = run({"VAREK_FAULTS=00:w:0:03"});
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_EQ(boot_sector(), old_boot_sector());
    r = run();
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_EQ(boot_sector(), prepared_from(old_boot_sector()));
    EXPECT_EQ(test_support::read_file(root("dos.ipl")), old_boot_sector());
}

TEST_F(BootDisketteProgram, TwoRunsAtOnceKeepTheOldSector) {
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(test_support::patch_file(fd_, 0, old_boot_sector()));
        std::remove(root("dos.ipl").c_str());
        test_support::RunResult a, b;
        std::thread t([&] { a = run({}, "prog1"); });
        b = run({}, "prog2");
        t.join();
        EXPECT_EQ(a.status, 0) << a.both();
        EXPECT_EQ(b.status, 0) << b.both();
        EXPECT_EQ(boot_sector(), prepared_from(old_boot_sector()));
        EXPECT_EQ(test_support::read_file(root("dos.ipl")), old_boot_sector());
    }
}

}  // namespace
