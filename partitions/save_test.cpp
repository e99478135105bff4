// Saving layouts as partitioning tools leave them: refusals write nothing, a failed write
// stops the save before sector 0, and MBR entries no unit carries are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/records.h"
#include "install/install_state.h"
#include "partitions/create.h"
#include "partitions/extent.h"
#include "partitions/format.h"
#include "partitions/map_model.h"
#include "partitions/move.h"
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
        ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
        EXTENT* l = layout.findId(102);
        ASSERT_NE(l, nullptr);
        l->first = c.first;
        l->last = c.last;
        const Result result = layout.save(disk::DiskHandle(disks_, 0));
        EXPECT_EQ(layout.refusal, c.refusal) << c.what;
        if (c.refusal != kSaveOk) {
            EXPECT_TRUE(result.is(save_refusal_key(c.refusal))) << c.what;
            EXPECT_EQ(layout.refusalId, 102) << c.what;
            EXPECT_STREQ(result.text_at(0), "1.e") << "the message names the partition moved";
            EXPECT_NE(save_refusal_key(layout.refusal), nullptr);
            EXPECT_EQ(whole(), before) << c.what;
        } else {
            EXPECT_TRUE(result.ok()) << c.what;
        }
        detach();
    }
    // An EBR over a partition that is not in its chain.
    two_logical_disk();
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    EXTENT* unit0 = layout.findId(0);
    unit0->last = 40000;  // now covers the second EBR at 36864 - 63
    const std::vector<uint8_t> before = whole();
    EXPECT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).is_failed());
    EXPECT_EQ(layout.refusal, kSaveEbrOnData);
    EXPECT_EQ(whole(), before);
}

TEST_F(SaveTest, FailedWriteStopsTheSaveBeforeSectorZero) {
    two_logical_disk();
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    layout.remove(&layout.units, layout.findId(0));
    // Both logical partitions change their type, so both EBRs are written before sector 0.
    layout.findId(101)->type = 0x07;
    layout.findId(102)->type = 0x07;
    const std::vector<uint8_t> mbr = test_support::read_sectors(disks_, 0, 0, 1);
    const std::vector<uint8_t> block = test_support::read_sectors(disks_, 0, 1, 2);
    int writes = 0;
    {
        // The chain's head, written after the EBR behind it, cannot be written.
        test_support::FaultGuard faults([&writes](uint8_t, uint64_t lba, uint32_t, bool write) -> uint8_t {
            if (write) ++writes;
            return write && lba == 22528 ? 0x04 : 0;
        });
        EXPECT_EQ(layout.save(disk::DiskHandle(disks_, 0)).bios(), 0x04);
    }
    EXPECT_EQ(writes, 2) << "the second EBR, then the failing head; nothing after it";
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 1), mbr);
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 1, 2), block);
}

TEST_F(SaveTest, NewUnitsLeaveAnMbrEntryNoUnitCarriesAlone) {
    table_disk({{2048, 20480, 0x06}, {30000, 20000, 0x83}});
    list_in_block();
    // An entry in slot 3 that the block's list does not name.
    std::vector<uint8_t> mbr = test_support::read_sectors(disks_, 0, 0, 1);
    mbr[446 + 48 + 4] = 0x07;
    store32(&mbr[446 + 48 + 8], 150000);
    store32(&mbr[446 + 48 + 12], 20000);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, mbr.data(), 1));
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), install::kKindBlockOnly);
    EXPECT_EQ(layout.freeMbrSlot(), 2);
    EXTENT e;
    e.id = 200;
    e.first = 60000;
    e.last = 69999;
    e.type = 0x0C;
    e.mbrSlot = layout.freeMbrSlot();
    layout.insertCopy(&layout.units, e);
    EXPECT_EQ(layout.freeMbrSlot(), -1) << "slot 3 is not free";
    ASSERT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok());
    const std::vector<uint8_t> after = test_support::read_sectors(disks_, 0, 0, 1);
    EXPECT_TRUE(std::equal(mbr.begin() + 446 + 48, mbr.begin() + 446 + 64, after.begin() + 446 + 48));
    EXPECT_EQ(after[446 + 32 + 4], 0x0C);
}

// Varek's list and the MBR disagree: what the MBR holds and the list lacks is still in the
// layout (shown, protected, listed by the next save); a list entry on sectors the MBR gives
// another partition stops every save until one of the two goes.
TEST_F(SaveTest, TheListIsReconciledWithTheMbr) {
    struct Item {
        int unit;
        uint32_t start, count;
        uint8_t type;
    };
    struct Case {
        const char* what;
        std::vector<Item> list;
        const char* units;      // id:source of each unit, by id
        std::vector<int32_t> conflicting;  // list units that lie on an MBR partition
    } cases[] = {
        {"empty list", {}, "0:mbr, not in Varek's list 100:mbr, not in Varek's list", {}},
        {"list holds both", {{0, 2048, 20480, 0x06}, {1, 22528, 100000, 0x05}}, "0:list+mbr 100:list+mbr", {}},
        {"list holds the FAT16 only", {{3, 2048, 20480, 0x06}}, "100:mbr, not in Varek's list 300:list+mbr", {}},
        {"list entry at 126 over the FAT16", {{0, 126, 20000, 0x06}},
         "0:list 100:mbr, not in Varek's list 200:mbr, not in Varek's list", {0}},
        {"same start, other length", {{0, 2048, 10000, 0x06}, {1, 22528, 100000, 0x05}},
         "0:list 100:list+mbr 200:mbr, not in Varek's list", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        two_logical_disk();
        install::ConfigBlock block;
        install::fresh_config_block(&block);
        for (const Item& i : c.list) {
            block.partitions[i.unit] = {i.start, i.count};
            block.types[i.unit] = i.type;
        }
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 1, &block, 2));
        const std::vector<uint8_t> before = whole();
        ASSERT_EQ(before.size(), layout_testing::kSectors * 512);
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), install::kKindBlockOnly);
        std::string units;
        for (int i = 0; i < layout.countExtents(); ++i) {
            EXTENT* e = layout.extentAt(i);
            if (e->isLogical()) continue;
            units += (units.empty() ? "" : " ") + std::to_string(e->id) + ":" + layout.sourceOf(e);
        }
        EXPECT_EQ(units, c.units);
        // The chain of the extended partition is read whichever source holds it.
        ASSERT_EQ(layout.countExtents(), 4 + int32_t(c.conflicting.size()));
        int logicals = 0;
        for (int i = 0; i < layout.countExtents(); ++i)
            logicals += layout.extentAt(i)->isLogical() && layout.extentAt(i)->parent->first == 22528;
        EXPECT_EQ(logicals, 2);
        std::vector<int32_t> conflicting;
        for (const EXTENT_CONFIG::Conflict& k : layout.conflicts)
            if (std::find(conflicting.begin(), conflicting.end(), k.listed) == conflicting.end())
                conflicting.push_back(k.listed);
        EXPECT_EQ(conflicting, c.conflicting);

        // Nothing this program makes lands on a partition only the MBR holds: a new unit
        // fills the free space in front of it, marking out over it and moving onto it are
        // refused, and so is formatting a list entry that lies on it.
        EXTENT* made = nullptr;
        ASSERT_TRUE(create_partition(layout, 0, nullptr, "100%", kPlaceTop, 0x06, &made).ok());
        for (int i = 0; i < layout.countExtents(); ++i) {
            EXTENT* e = layout.extentAt(i);
            if (e != made && !e->isLogical() && e->notListed()) {
                EXPECT_TRUE(made->last < e->first || made->first > e->last);
            }
        }
        delete_extent(layout, made);
        if (EXTENT* unlisted = layout.unlistedUnder(0, 0xFFFFFFFFu, nullptr)) {
            EXTENT wide;
            wide.id = layout.firstFreeId();
            wide.first = 126;
            wide.last = unlisted->first + 10;
            wide.type = 0x06;
            EXTENT* over = layout.insertCopy(&layout.units, wide);
            EXPECT_TRUE(keep_chains_writable(layout, over).is("Prtn.onunlisted"));
            EXPECT_EQ(layout.findId(wide.id), nullptr) << "taken out again";
            EXTENT* unit = nullptr;
            for (int i = 0; i < layout.countExtents(); ++i)
                if (!layout.extentAt(i)->isLogical() && !layout.extentAt(i)->notListed()) unit = layout.extentAt(i);
            if (unit) {
                EXPECT_STREQ(move_refusal(layout, *unit, unlisted->first, unlisted->first + (unit->last - unit->first)),
                             "Move.unlisted");
            }
        }
        for (int32_t id : c.conflicting) {
            EXPECT_STREQ(format_refusal(layout, layout.findId(id)), "Format.unlisted");
            EXPECT_STREQ(map_mark_key(layout, layout.findId(id)), "Prtn.inconflict") << "the map's status line";
        }
        if (EXTENT* unlisted = layout.unlistedUnder(0, 0xFFFFFFFFu, nullptr)) {
            EXPECT_STREQ(map_mark_key(layout, unlisted), "Prtn.unlisted") << "the map's status line";
        }

        if (!c.conflicting.empty()) {
            EXPECT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).is_failed());
            EXPECT_EQ(layout.refusal, kSaveConflict);
            EXPECT_EQ(layout.refusalId, c.conflicting[0]);
            EXPECT_TRUE(whole() == before) << "nothing written";
            for (int32_t id : c.conflicting) delete_extent(layout, layout.findId(id));
        }
        // Saved, every partition the MBR holds is in the list; no table sector changed.
        ASSERT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok());
        EXTENT_CONFIG again;
        ASSERT_EQ(again.load(disk::DiskHandle(disks_, 0)), install::kKindBlockOnly);
        EXPECT_TRUE(again.conflicts.empty());
        EXPECT_EQ(again.countExtents(), 4);
        for (int i = 0; i < again.countExtents(); ++i)
            EXPECT_STRNE(again.sourceOf(again.extentAt(i)), "mbr, not in Varek's list");
        std::vector<uint8_t> now = whole();
        ASSERT_EQ(now.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 512, now.begin())) << "sector 0";
        EXPECT_TRUE(std::equal(before.begin() + 3 * 512, before.end(), now.begin() + 3 * 512)) << "beyond the block";
        detach();
    }
}

}  // namespace
