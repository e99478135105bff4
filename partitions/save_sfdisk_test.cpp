// Saving layouts that sfdisk made: what sfdisk reads before a save it reads after it.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "disk/records.h"
#include "install/install_state.h"
#include "partitions/extent.h"
#include "partitions/layout_test.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/sfdisk_image.h"

namespace {

using namespace partitions;
using disk::load32;
using layout_testing::kSpt;

// Fixture for saves on images that sfdisk lays out. Both helpers detach the image while sfdisk
// reads it and attach it again before they return, so a test can call them between a load and a
// save and go on using disks_.
class SaveTest : public layout_testing::SfdiskLayoutFixture {
protected:
    // sfdisk's partition lines without the device name (after a blank), or its verdict.
    std::string dump() {
        // The text is in the stream before the image is attached again; the loop below works on
        // that copy and not on the disk.
        detach();
        std::istringstream lines(test_support::sfdisk_partitions(image_));
        attach();
        std::string out;
        for (std::string line; std::getline(lines, line);) out += " " + line + "\n";
        return out;
    }
    bool verifies() {
        detach();
        const bool ok = test_support::sfdisk_verifies(image_);
        attach();
        return ok;
    }
};

const char* kHead = "label: dos\nunit: sectors\n\n";

TEST_F(SaveTest, SfdiskLayoutsSurviveASave) {
    struct Case {
        const char* what;
        const char* table;
    } cases[] = {
        {"aligned at 2048, boot flag",
         "d1 : start=2048, size=20480, type=6, bootable\nd2 : start=22528, size=100000, type=f\n"
         "d5 : start=24576, size=10240, type=83\nd6 : start=36864, size=10240, type=b\n"},
        {"aligned at 63", "d1 : start=63, size=20097, type=b\nd2 : start=20160, size=40320, type=5\n"
                          "d5 : start=20223, size=20097, type=83\nd6 : start=40383, size=20097, type=7\n"},
        {"chain out of order", "d1 : start=2048, size=20480, type=6\nd2 : start=22528, size=100000, type=5\n"
                               "d5 : start=60000, size=10240, type=83\nd6 : start=24576, size=10240, type=b\n"},
        {"four primaries, full", "d1 : start=2048, size=40000, type=83\nd2 : start=42048, size=40000, type=82\n"
                                 "d3 : start=82048, size=40000, type=c, bootable\nd4 : start=122048, size=79552, type=7\n"},
    };
    // Each case goes through two rounds on one image: first as sfdisk made it, where load returns
    // 0, then with the list in the block, where it returns kKindBlockOnly.
    for (const Case& c : cases) {
        make_disk(std::string(kHead) + c.table);
        const std::string before = dump();
        ASSERT_TRUE(verifies()) << c.what;
        // Taken before the load, so a byte changed by either the load or the save shows up in the
        // comparison below.
        const std::vector<uint8_t> bytes = whole();
        {
            EXTENT_CONFIG layout;
            ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0) << c.what;
            EXPECT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok()) << c.what;
        }
        EXPECT_EQ(dump(), before) << c.what;
        EXPECT_TRUE(verifies()) << c.what;
        EXPECT_TRUE(whole() == bytes) << c.what << ": a save of what was read changes no byte";
        // With Varek's list (as an installation seeds it): the same again.
        list_in_block();
        // This round compares only sfdisk's view: the snapshot in bytes predates list_in_block and
        // no longer describes the whole disk.
        EXTENT_CONFIG again;
        ASSERT_EQ(again.load(disk::DiskHandle(disks_, 0)), install::kKindBlockOnly) << c.what;
        EXPECT_TRUE(again.save(disk::DiskHandle(disks_, 0)).ok()) << c.what;
        EXPECT_EQ(dump(), before) << c.what;
        // The last dump left the image attached; it is released here before the next case makes
        // its own disk.
        detach();
    }
}

TEST_F(SaveTest, DeletingAUnitOnABlockDiskClearsItsMbrEntry) {
    make_disk(std::string(kHead) + "d1 : start=2048, size=20480, type=6\nd2 : start=30000, size=20000, type=83\n");
    list_in_block();
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), install::kKindBlockOnly);
    // Id 0 is the unit at sector 2048. Only the one at 30000 may remain in the table, so the
    // expected dump is a single line, with the leading blank that dump adds.
    layout.remove(&layout.units, layout.findId(0));
    ASSERT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok());
    EXPECT_EQ(dump(), " start=       30000, size=       20000, type=83\n");
}

TEST_F(SaveTest, TheBootFlagFollowsTheActiveSlot) {
    make_disk(std::string(kHead) + "d1 : start=2048, size=20480, type=6, bootable\nd2 : start=30000, size=20000, type=83\n");
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    EXPECT_EQ(layout.activeSlot, 0);
    layout.activeSlot = 1;
    ASSERT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok());
    // Sector 0 is read raw, as the flag is checked by byte. The partition table starts at offset
    // 446 with 16-byte entries whose first byte is the boot flag: slot 0 has it at 446, slot 1 at
    // 462. Moving activeSlot from 0 to 1 must clear the first and set the second to 0x80.
    const std::vector<uint8_t> mbr = test_support::read_sectors(disks_, 0, 0, 1);
    EXPECT_EQ(mbr[446], 0);
    EXPECT_EQ(mbr[446 + 16], 0x80);
    EXPECT_TRUE(verifies());
}

}  // namespace
