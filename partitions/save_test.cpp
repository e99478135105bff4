// Saving layouts as partitioning tools leave them: refusals write nothing, a failed write
// stops the save before sector 0, and MBR entries no unit carries are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/records.h"
#include "install/install_state.h"
#include "partitions/extent.h"
#include "partitions/layout_test.h"
#include "tests/support/machine.h"

namespace {

using namespace partitions;
using disk::store32;
using layout_testing::kSpt;

class SaveTest : public layout_testing::LayoutFixture {
protected:
    // Unit 0 at 2048, and an extended partition at 22528 with logical partitions at 24576
    // and 36864, each behind its table 2048 sectors before it.
    void two_logical_disk() {
        table_disk({{2048, 20480, 0x06}, {22528, 100000, 0x05}});
        put_chain(22528, {{22528, 24576, 10240, 0x83}, {34816, 36864, 10240, 0x0B}});
    }
    std::vector<uint8_t> whole() { return test_support::read_sectors(0, 0, 200000); }
};

TEST_F(SaveTest, RefusedLayoutsWriteNothingAndSayWhy) {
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
        two_logical_disk();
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
    two_logical_disk();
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
    two_logical_disk();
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

TEST_F(SaveTest, NewUnitsLeaveAnMbrEntryNoUnitCarriesAlone) {
    table_disk({{2048, 20480, 0x06}, {30000, 20000, 0x83}});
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
