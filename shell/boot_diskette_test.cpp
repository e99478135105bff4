// The diskette preparation on a diskette image: the state it reports, the files it leaves
// in the diskette's root, the boot sector it writes, and what a failure leaves behind.
#include "shell/boot_diskette.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "boot/bootcode.h"
#include "disk/disks.h"
#include "disk/machine_setup.h"
#include "platform/vpc.h"
#include "tests/support/diskette.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;
using test_support::old_boot_sector;
using test_support::prepared_from;

class BootDiskette : public test_support::DisketteTest {
protected:
    void SetUp() override {
        DisketteTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test_support::make_sparse(scratch_.file("hd.img"), 8u << 20));
    }

    // One start of setup, booted from `drive`.
    int prepare(char drive, bool with_floppy = true) {
        disk::DiskSetup s;
        s.disks = {scratch_.file("hd.img")};
        if (with_floppy) s.floppy = fd_;
        std::string error;
        EXPECT_TRUE(disk::attach_disks(config::Catalogues{}, s, &error)) << error;
        disks_.enumerate();
        vpc::set_boot_drive(uint8_t(drive - 'A' + 1));
        return shell::prepare_boot_diskette(root_, disks_.floppy());
    }
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
};

TEST_F(BootDiskette, FromTheHardDiskNothingIsTouched) {
    EXPECT_EQ(prepare('C'), 0);
    EXPECT_FALSE(test_support::exists(root("ivt.dat")));
    EXPECT_FALSE(test_support::exists(root("dos.ipl")));
    EXPECT_EQ(boot_sector(), old_boot_sector());
}

TEST_F(BootDiskette, FirstRunPreparesSecondLeavesItAlone) {
    for (char drive : {'A', 'B'}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(prepare(drive), 1);
        EXPECT_EQ(test_support::read_file(root("ivt.dat")), Bytes(1024, 0));
        EXPECT_EQ(test_support::read_file(root("dos.ipl")), old_boot_sector());
        EXPECT_EQ(boot_sector(), prepared_from(old_boot_sector()));
        EXPECT_FALSE(test_support::exists(root("$ipl$.tmp")));
        // Again: the marker is there, the old sector stays in its file.
        EXPECT_EQ(prepare(drive), 1);
        EXPECT_EQ(test_support::read_file(root("dos.ipl")), old_boot_sector());
        EXPECT_EQ(boot_sector(), prepared_from(old_boot_sector()));
        ASSERT_TRUE(test_support::patch_file(fd_, 0, old_boot_sector()));
    }
}

TEST_F(BootDiskette, StateFollowsTheSavedVectors) {
    struct Case {
        const char* what;
        Bytes ivt;
        int state;
        size_t size_after;
    };
    Bytes low(1024, 0), high(1024, 0), shortened(100, 0);
    low[0x13 * 4 + 3] = 0xF0;   // INT 13h, set by the BIOS
    high[0x21 * 4 + 3] = 0x70;  // INT 21h only: vectors DOS sets
    shortened[8] = 0x53;
    const Case cases[] = {
        {"captured", low, 2, 1024},
        {"only vectors 32 and above", high, 1, 1024},
        {"all zero", Bytes(1024, 0), 1, 1024},
        {"cut short: made whole", shortened, 2, 1024},
        {"empty", Bytes(), 1, 1024},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test_support::write_file(root("IVT.DAT"), c.ivt));
        EXPECT_EQ(prepare('A'), c.state) << c.what;
        Bytes after = test_support::read_file(root("IVT.DAT"));
        EXPECT_EQ(after.size(), c.size_after) << c.what;
        EXPECT_TRUE(std::equal(c.ivt.begin(), c.ivt.end(), after.begin())) << c.what << ": what it held stays";
        EXPECT_FALSE(test_support::exists(root("ivt.dat"))) << "the existing name is kept";
    }
}

TEST_F(BootDiskette, FailuresLeaveTheBootSectorAsItWas) {
    // No diskette to read: the state still comes from the file.
    EXPECT_EQ(prepare('A', false), 1);
    EXPECT_TRUE(test_support::exists(root("ivt.dat")));
    EXPECT_FALSE(test_support::exists(root("dos.ipl")));
    // "\dos.ipl" can't be written (a directory holds the name).
    ASSERT_EQ(::mkdir(root("dos.ipl").c_str(), 0755), 0);
    EXPECT_EQ(prepare('A'), 1);
    EXPECT_EQ(boot_sector(), old_boot_sector());
    EXPECT_FALSE(test_support::exists(root("$ipl$.tmp")));
    ASSERT_EQ(::rmdir(root("dos.ipl").c_str()), 0);
}

TEST_F(BootDiskette, WhatAKilledRunLeftIsRedone) {
    // Killed after the temporary file or after "\dos.ipl" but before the boot sector:
    // the diskette still boots the old way, and the next run finishes the job.
    ASSERT_TRUE(test_support::write_file(root("$ipl$.tmp"), Bytes(77, 1)));
    ASSERT_TRUE(test_support::write_file(root("dos.ipl"), Bytes(300, 2)));
    EXPECT_EQ(prepare('A'), 1);
    EXPECT_EQ(test_support::read_file(root("dos.ipl")), old_boot_sector());
    EXPECT_EQ(boot_sector(), prepared_from(old_boot_sector()));
}

}  // namespace
