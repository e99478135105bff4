// Saving layouts that other tools made: what sfdisk reads before a save it reads after
// it, refusals write nothing, and a failed write stops the save.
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
using disk::store32;
using layout_testing::kSpt;

class SaveTest : public layout_testing::LayoutFixture {
protected:
    void SetUp() override {
        if (!test_support::have_tool("sfdisk")) GTEST_SKIP() << "no sfdisk";
        LayoutFixture::SetUp();
    }
    void make_disk(const std::string& script) { sfdisk_disk(script); }
    // sfdisk's partition lines without the device name (after a blank), or its verdict.
    std::string dump() {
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
    std::vector<uint8_t> whole() { return test_support::read_sectors(0, 0, 200000); }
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
    for (const Case& c : cases) {
        make_disk(std::string(kHead) + c.table);
        const std::string before = dump();
        ASSERT_TRUE(verifies()) << c.what;
        {
            EXTENT_CONFIG layout;
            ASSERT_EQ(layout.load(0), 0) << c.what;
            EXPECT_EQ(layout.save(0), 0) << c.what;
        }
        EXPECT_EQ(dump(), before) << c.what;
        EXPECT_TRUE(verifies()) << c.what;
        // Read back from the configuration block now: the same again.
        EXTENT_CONFIG again;
        ASSERT_EQ(again.load(0), install::kKindBlockOnly) << c.what;
        EXPECT_EQ(again.save(0), 0) << c.what;
        EXPECT_EQ(dump(), before) << c.what;
        detach();
    }
}

TEST_F(SaveTest, RefusedLayoutsWriteNothingAndSayWhy) {
    const std::string table = std::string(kHead) +
                              "d1 : start=2048, size=20480, type=6\nd2 : start=22528, size=100000, type=5\n"
                              "d5 : start=24576, size=10240, type=83\nd6 : start=36864, size=10240, type=b\n";
    struct Case {
        const char* what;
        uint32_t first, last;  // the second logical partition moved here
        int32_t refusal;
    } cases[] = {
        {"EBR inside the first logical partition", 24576 + 10240 + 10, 50000, kSaveEbrOnData},
        {"moved inside the gap it had, legal", 36864, 40000, kSaveOk},
        {"beyond the extended partition", 120000, 130000, kSaveOutside},
        {"EBR on the first EBR", 22528 + kSpt, 23000, kSaveEbrOnData},
    };
    for (const Case& c : cases) {
        make_disk(table);
        const std::vector<uint8_t> before = whole();
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(0), 0);
        EXTENT* l = layout.findId(102);
        ASSERT_NE(l, nullptr);
        l->first = c.first;
        l->last = c.last;
        const int32_t result = layout.save(0);
        EXPECT_EQ(layout.refusal, c.refusal) << c.what;
        if (c.refusal != kSaveOk) {
            EXPECT_EQ(result, -3) << c.what;
            EXPECT_EQ(layout.refusalId, 102) << c.what;
            EXPECT_NE(save_refusal_key(layout.refusal), nullptr);
            EXPECT_EQ(whole(), before) << c.what;
        } else {
            EXPECT_EQ(result, 0) << c.what;
        }
        detach();
    }
    // An EBR over a partition that is not in its chain.
    make_disk(table);
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(0), 0);
    EXTENT* unit0 = layout.findId(0);
    unit0->last = 40000;  // now covers the second EBR at 36864 - 63
    const std::vector<uint8_t> before = whole();
    EXPECT_EQ(layout.save(0), -3);
    EXPECT_EQ(layout.refusal, kSaveEbrOnData);
    EXPECT_EQ(whole(), before);
}

TEST_F(SaveTest, FailedWriteStopsTheSaveBeforeSectorZero) {
    make_disk(std::string(kHead) + "d1 : start=2048, size=20480, type=6\nd2 : start=22528, size=100000, type=5\n"
                                   "d5 : start=24576, size=10240, type=83\nd6 : start=36864, size=10240, type=b\n");
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(0), 0);
    layout.remove(&layout.units, layout.findId(0));
    const std::vector<uint8_t> mbr = test_support::read_sectors(0, 0, 1);
    const std::vector<uint8_t> block = test_support::read_sectors(0, 1, 2);
    int writes = 0;
    {
        // The second EBR cannot be written.
        test_support::FaultGuard faults([&writes](uint8_t, uint64_t lba, uint32_t, bool write) -> uint8_t {
            if (write) ++writes;
            return write && lba == 36864 - kSpt ? 0x04 : 0;
        });
        EXPECT_EQ(layout.save(0), 0x04);
    }
    EXPECT_EQ(writes, 2) << "the first EBR, then the failing one; nothing after it";
    EXPECT_EQ(test_support::read_sectors(0, 0, 1), mbr);
    EXPECT_EQ(test_support::read_sectors(0, 1, 2), block);
}

TEST_F(SaveTest, DeletingAUnitOnABlockDiskClearsItsMbrEntry) {
    make_disk(std::string(kHead) + "d1 : start=2048, size=20480, type=6\nd2 : start=30000, size=20000, type=83\n");
    {
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(0), 0);
        ASSERT_EQ(layout.save(0), 0);  // now the block holds the list
    }
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(0), install::kKindBlockOnly);
    layout.remove(&layout.units, layout.findId(0));
    ASSERT_EQ(layout.save(0), 0);
    EXPECT_EQ(dump(), " start=       30000, size=       20000, type=83\n");
}

TEST_F(SaveTest, TheBootFlagFollowsTheActiveSlot) {
    make_disk(std::string(kHead) + "d1 : start=2048, size=20480, type=6, bootable\nd2 : start=30000, size=20000, type=83\n");
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(0), 0);
    EXPECT_EQ(layout.activeSlot, 0);
    layout.activeSlot = 1;
    ASSERT_EQ(layout.save(0), 0);
    const std::vector<uint8_t> mbr = test_support::read_sectors(0, 0, 1);
    EXPECT_EQ(mbr[446], 0);
    EXPECT_EQ(mbr[446 + 16], 0x80);
    EXPECT_TRUE(verifies());
}

TEST_F(SaveTest, NewUnitsLeaveAnMbrEntryNoUnitCarriesAlone) {
    make_disk(std::string(kHead) + "d1 : start=2048, size=20480, type=6\nd2 : start=30000, size=20000, type=83\n");
    {
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(0), 0);
        ASSERT_EQ(layout.save(0), 0);  // the block now holds the list
    }
    // An entry in slot 3 that the block's list does not name.
    std::vector<uint8_t> mbr = test_support::read_sectors(0, 0, 1);
    mbr[446 + 48 + 4] = 0x07;
    store32(&mbr[446 + 48 + 8], 150000);
    store32(&mbr[446 + 48 + 12], 20000);
    ASSERT_TRUE(test_support::write_sectors(0, 0, mbr.data(), 1));
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(0), install::kKindBlockOnly);
    EXPECT_EQ(layout.freeMbrSlot(), 2);
    EXTENT e;
    e.id = 200;
    e.first = 60000;
    e.last = 69999;
    e.type = 0x0C;
    e.mbrSlot = layout.freeMbrSlot();
    layout.insertCopy(&layout.units, e);
    EXPECT_EQ(layout.freeMbrSlot(), -1) << "slot 3 is not free";
    ASSERT_EQ(layout.save(0), 0);
    const std::vector<uint8_t> after = test_support::read_sectors(0, 0, 1);
    EXPECT_TRUE(std::equal(mbr.begin() + 446 + 48, mbr.begin() + 446 + 64, after.begin() + 446 + 48));
    EXPECT_EQ(after[446 + 32 + 4], 0x0C);
}

}  // namespace
