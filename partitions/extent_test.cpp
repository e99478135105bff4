// The partition layout model on images: tables and chains read, hostile chains bounded,
// saves that keep what no unit carries, the configuration block's list, cylinders.
#include "partitions/extent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/cli.h"
#include "disk/records.h"
#include "install/install_state.h"
#include "partitions/layout_test.h"
#include "partitions/ptable_command.h"
#include "partitions/ptypes.h"
#include "tests/support/machine.h"
#include "tests/support/scripted_port.h"

namespace {

using namespace partitions;
using disk::load32;
using disk::store32;

using layout_testing::kHeads;
using layout_testing::kSectors;
using layout_testing::kSpt;
using LayoutTest = layout_testing::LayoutFixture;

// Saving an extended partition without children must not write an EBR. Its first sector stays
// zero, so the next load finds the partition again, ends the chain for want of a signature and has
// nothing to name.
TEST_F(LayoutTest, ExtendedPartitionWithoutLogicalPartitions) {
    table_disk({{4096, 8192, 0x05}});
    {
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
        ASSERT_EQ(layout.countExtents(), 1);
        layout.save(disk::DiskHandle(disks_, 0));
    }
    std::vector<uint8_t> first = sector(4096);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0; }));
    EXTENT_CONFIG again;
    again.load(disk::DiskHandle(disks_, 0));
    EXPECT_EQ(again.countExtents(), 1);
    EXPECT_EQ(again.chainEnds[0], kChainNoSignature);
    PartitionNames names(&again, again.units);
    EXPECT_EQ(names.count(), 0);
}

TEST_F(LayoutTest, NewBlockNeverLandsOnPartitionDataOrTheUsersSectors) {
    // A disk without the block that gets a unit only the block's list can hold (no MBR
    // entry). Its first partition may hold sectors 1 and 2, and those sectors may hold
    // something of the user's (another boot loader's code, say): then the block would
    // overwrite it. Zero sectors, or an earlier block of ours, take it.
    const std::vector<uint8_t> code(512, 0x5A), zero(512, 0);
    std::vector<uint8_t> oldBlock(512, 0);
    std::memcpy(&oldBlock[480], "!Dralfen", 8);
    // Position is judged before content. A partition from sector 1 or 2 covers part of the
    // two-sector block, so even zero sectors are refused; from sector 3 on the block area is free
    // and only what it holds decides.
    struct Case {
        uint32_t start;  // of the first partition
        const std::vector<uint8_t>* sector1;
        int32_t refusal;
    } cases[] = {
        {1, &zero, kSaveBlockOnData},  {2, &code, kSaveBlockOnData}, {3, &code, kSaveSectorsUsed},
        {3, &zero, kSaveOk},           {3, &oldBlock, kSaveOk},
    };
    for (const Case& c : cases) {
        blank_disk();
        std::vector<uint8_t> mbr(512);
        mbr[446 + 4] = 0x0C;
        store32(&mbr[446 + 8], c.start);
        store32(&mbr[446 + 12], 10000);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        put_sector(0, mbr);
        // An older block's second sector is the product's; otherwise both sectors alike.
        const std::vector<uint8_t>& sector2 = c.sector1 == &oldBlock ? code : *c.sector1;
        put_sector(1, *c.sector1);
        put_sector(2, sector2);
        {
            // Without a unit that needs the list nothing goes to sectors 1-2, whatever
            // they hold.
            EXTENT_CONFIG layout;
            ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), c.sector1 == &oldBlock ? install::kKindOldBlock : install::kKindNothing);
            // The changed type gives save something to write, so the test can tell that the MBR
            // was updated while sector 1 was left alone.
            layout.findId(0)->type = 0x0B;
            EXPECT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok()) << c.start;
            EXPECT_EQ(sector(1), *c.sector1) << c.start;
            EXPECT_EQ(sector(0)[446 + 4], 0x0B) << c.start;
            // The original MBR goes back so that the second half starts from the same disk and can
            // compare sector 0 with mbr after a refusal.
            put_sector(0, mbr);
        }
        EXTENT_CONFIG layout;
        layout.load(disk::DiskHandle(disks_, 0));
        EXTENT e;
        e.id = 3500;
        // Cylinders 20 to 29 at 1008 sectors each: 20 * 1008 = 20160 and 30 * 1008 - 1 = 30239,
        // well clear of the first partition.
        e.first = 20160;
        e.last = 30239;
        e.type = 0x83;
        layout.insertCopy(&layout.units, e);
        const Result result = layout.save(disk::DiskHandle(disks_, 0));
        EXPECT_EQ(layout.refusal, c.refusal) << c.start;
        // A refusal has to come before the first write: the MBR and both block sectors must be
        // byte for byte as they were.
        if (c.refusal != kSaveOk) {
            EXPECT_TRUE(result.is(save_refusal_key(c.refusal))) << c.start;
            EXPECT_EQ(sector(0), mbr) << c.start;
            EXPECT_EQ(sector(1), *c.sector1) << c.start;
            EXPECT_EQ(sector(2), sector2) << c.start;
        } else {
            EXPECT_TRUE(result.ok()) << c.start;
            // The marker now starts with '@', also where the older block had '!', so the block was
            // really written anew.
            EXPECT_EQ(std::memcmp(&sector(1)[480], "@Dralfen", 8), 0);
        }
        if (c.refusal == kSaveSectorsUsed) {
            // The text gives the length and offset of the non-zero run, then its first eight bytes
            // in hex and as characters; 0x5A is 'Z'.
            EXPECT_STREQ(layout.sectorsUsed, "sector 1 holds 512 non-zero bytes from offset 0: 5A 5A 5A 5A 5A 5A 5A 5A (\"ZZZZZZZZ\")");
        }
    }
}

TEST_F(LayoutTest, LongChainListsAsValidJson) {
    // Logical partitions from the 29th on are named with characters above 0x7F.
    blank_disk();
    {
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
        EXTENT e;
        e.first = 1008;
        e.last = uint32_t(kSectors) - 1;
        e.type = 0x05;
        e.flags = kExtentExtended;
        EXTENT* ext = layout.insertCopy(&layout.units, e);
        for (int n = 1; n <= 30; ++n) {
            EXTENT l;
            // Every other track holds data and the one before it is left for the EBR. The first
            // partition is 1071 to 1133, the second starts at 1197, and its EBR at 1134 fits
            // exactly between them.
            l.first = 1008 + kSpt + uint32_t(n - 1) * 2 * kSpt;
            l.last = l.first + kSpt - 1;
            l.type = 0x06;
            l.flags = kExtentLogical;
            l.id = n;
            l.parent = ext;
            layout.insertCopy(&ext->children, l);
        }
        ASSERT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok());
    }
    test_support::ScriptedPort user;
    ::testing::internal::CaptureStdout();
    const config::Places nowhere;
    const std::vector<std::string> noNames;
    int status = cli::run_command_words(ptable_command, {"ptable", "--json"},
                                        cli::RunWith{user, nowhere, noNames, nullptr, &disks_});
    fflush(stdout);
    std::string json = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::all_of(json.begin(), json.end(), [](char c) { return (unsigned char)c < 0x80; })) << json;
    // The 29th name has the character 0x80, which must come out as an escape to keep the output
    // ASCII. The 28th has 0x7F, which JSON allows unescaped.
    EXPECT_NE(json.find("\"id\": 29, \"name\": \"0.\\u0080\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"id\": 28, \"name\": \"0.\x7f\""), std::string::npos);
}

TEST_F(LayoutTest, SavingWithoutVarekClearsDeletedUnits) {
    table_disk({{2048, 2048, 0x06}, {8192, 2048, 0x83}});
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    // This entry belonged to a loaded unit, so save has to zero it. An entry that no unit carries
    // is kept instead, as UnitsFromTheConfigurationBlock checks for entry 3.
    layout.remove(&layout.units, layout.units);  // delete unit 0
    layout.save(disk::DiskHandle(disks_, 0));
    std::vector<uint8_t> mbr = sector(0);
    for (int i = 446; i < 462; ++i) EXPECT_EQ(mbr[i], 0) << "entry of the deleted unit cleared";
    // The remaining unit keeps its own slot; it does not move up into the cleared one.
    EXPECT_EQ(load32(&mbr[462 + 8]), 8192u);
    EXPECT_EQ(mbr[462 + 4], 0x83);
}

// A disk whose MBR has one extended partition at 1000 (50000 sectors) and hand-made EBRs.
class ChainTest : public LayoutTest {
protected:
    // The base fixture is set up first because blank_disk and put_sector work on its disk.
    void SetUp() override {
        LayoutTest::SetUp();
        blank_disk();
        std::vector<uint8_t> mbr(512);
        mbr[446 + 4] = 0x05;
        store32(&mbr[446 + 8], kExt);
        store32(&mbr[446 + 12], 50000);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        put_sector(0, mbr);
    }

public:
    // EBR at lba: logical partition at +lba1 of count, link to ext + link.
    void ebr(uint32_t lba, uint32_t rel, uint32_t count, uint32_t link, bool signature = true) {
        std::vector<uint8_t> s(512);
        s[446 + 4] = 0x06;
        store32(&s[446 + 8], rel);
        store32(&s[446 + 12], count);
        // The link entry has type 0x05 even when link is 0, so it is the zero start that marks the
        // end of the chain in these tests.
        s[462 + 4] = 0x05;
        store32(&s[462 + 8], link);
        store32(&s[462 + 12], 100);
        if (signature) {
            s[510] = 0x55;
            s[511] = 0xAA;
        }
        put_sector(lba, s);
    }
    static constexpr uint32_t kExt = 1000;
};

// Each case gives the number of logical partitions kept and the reason the walk stopped. A
// partition counts even if the link in its own EBR is the bad one: the EBR at 3000 that links to
// 1000 + 2000 = 3000, itself, still adds the second partition.
TEST_F(ChainTest, HostileChainsAreBounded) {
    struct Case {
        const char* what;
        std::function<void(ChainTest*)> build;
        int logical;
        int32_t end;
    } cases[] = {
        {"EBR linking to itself",
         [](ChainTest* t) {
             t->ebr(kExt, 63, 100, 2000);
             t->ebr(kExt + 2000, 63, 100, 2000);
         },
         2, kChainLoop},
        {"loop back to the first EBR",
         [](ChainTest* t) {
             t->ebr(kExt, 63, 100, 2000);
             t->ebr(kExt + 2000, 63, 100, 4000);
             t->ebr(kExt + 4000, 63, 100, 2000);
         },
         3, kChainLoop},
        {"link beyond the disk", [](ChainTest* t) { t->ebr(kExt, 63, 100, 0xFFFFF000u); }, 1, kChainOutside},
        {"link beyond the extended partition", [](ChainTest* t) { t->ebr(kExt, 63, 100, 60000); }, 1, kChainOutside},
        {"count overflowing 32 bits", [](ChainTest* t) { t->ebr(kExt, 0xFFFFFF00u, 0x1000, 2000); }, 0, kChainBadEntry},
        {"second EBR without signature",
         [](ChainTest* t) {
             t->ebr(kExt, 63, 100, 2000);
             t->ebr(kExt + 2000, 63, 100, 0, false);
         },
         1, kChainNoSignature},
        {"empty first entry still links",
         [](ChainTest* t) {
             t->ebr(kExt, 0, 0, 2000);
             t->ebr(kExt + 2000, 63, 100, 0);
         },
         1, kChainEnd},
        {"120 logical partitions",
         [](ChainTest* t) {
             // The last EBR is at 1000 + 200 * 119 = 24800, inside the extended partition and
             // without a loop, so only the limit kMaxLogical can stop the walk.
             for (uint32_t i = 0; i < 120; ++i) t->ebr(kExt + 200 * i, 63, 100, 200 * (i + 1));
         },
         kMaxLogical, kChainTooLong},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> zero(512 * 64);
        // Wipes sectors 1000 to about 31000, beyond the last EBR of the longest case, so that no
        // case follows EBRs left by the one before.
        for (uint32_t lba = kExt; lba < kExt + 30000; lba += 64) test_support::write_sectors(disks_, 0, lba, zero.data(), 64);
        c.build(this);
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0) << c.what;
        ASSERT_NE(layout.units, nullptr) << c.what;
        EXTENT* ext = layout.units;
        int n = 0;
        // Index 0 is the extended partition itself with id 0, so the logical partition at index i
        // must have id i.
        for (int i = 1; i < layout.countExtents(); ++i) {
            EXTENT* l = layout.extentAt(i);
            EXPECT_EQ(l->id, 100 * 0 + i) << c.what;
            ++n;
        }
        EXPECT_EQ(n, c.logical) << c.what;
        EXPECT_EQ(layout.chainEnds[0], c.end) << c.what << ": " << chain_end_text(layout.chainEnds[0]);
        EXPECT_TRUE(ext->isExtended());
    }
}

TEST_F(ChainTest, UnreadableEbrEndsTheChain) {
    ebr(kExt, 63, 100, 2000);
    ebr(kExt + 2000, 63, 100, 0);
    // Only the read of the second EBR, sector 3000, gets an error status. The guard is set after
    // both EBRs are written, and the first partition must survive: two extents, the extended one
    // and one logical.
    test_support::FaultGuard faults([](uint8_t, uint64_t lba, uint32_t, bool) -> uint8_t { return lba == kExt + 2000 ? 0x10 : 0; });
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    EXPECT_EQ(layout.countExtents(), 2);
    EXPECT_EQ(layout.chainEnds[0], kChainReadFailed);
}

TEST_F(ChainTest, SaveRefusesChainsWhoseEbrWouldHitData) {
    // Logical partitions packed so tightly that the second EBR (one track before it)
    // would land inside the first one.
    ebr(kExt, 1, 100, 102);
    ebr(kExt + 102, 1, 100, 0);
    std::vector<uint8_t> before = test_support::read_sectors(disks_, 0, 0, 1200);
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    ASSERT_EQ(layout.countExtents(), 3);
    // As read, each EBR stays where it is: the layout saves (and writes nothing new).
    EXPECT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok());
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 1200), before);
    // Once the second one moves by a sector its EBR goes a track before it, into the first.
    layout.findId(2)->first += 1;
    layout.findId(2)->last += 1;
    EXPECT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).is_failed());
    EXPECT_EQ(layout.refusal, kSaveEbrOnData);
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 1200), before) << "nothing written";
}

TEST_F(LayoutTest, UnitsFromTheConfigurationBlock) {
    table_disk({{4032, 2016, 0x06}});
    std::vector<uint8_t> block(1024);
    std::memcpy(&block[480], "@Dralfen", 8);
    // Item i has its start and count at 128 + 8 * i and its type at 416 + i. With 36 items the
    // pairs end at 128 + 288 = 416, just where the types begin. The unit's id is i * 100, so item
    // 35 becomes 3500.
    auto item = [&](int i, uint32_t start, uint32_t count, uint8_t type) {
        store32(&block[128 + 8 * i], start);
        store32(&block[132 + 8 * i], count);
        block[416 + i] = type;
    };
    item(0, 4032, 2016, 0x06);    // mirrored in MBR slot 0
    item(3, 10000, 0, 0x83);      // count 0: no unit
    item(5, 4032, 100, 0x00);     // type 0: a unit without a slot
    item(35, 20000, 5000, 0x0B);  // only in the list
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 1, block.data(), 2));
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), install::kKindBlockOnly);
    // Items 0, 5 and 35 give units. It is the count that decides, not the type: item 3 with count
    // 0 is dropped although it has type 0x83.
    ASSERT_EQ(layout.countExtents(), 3);
    EXPECT_EQ(layout.extentAt(0)->mbrSlot, 0);
    EXPECT_EQ(layout.extentAt(1)->id, 500);
    EXPECT_EQ(layout.extentAt(1)->mbrSlot, -1);
    EXPECT_EQ(layout.extentAt(2)->id, 3500);
    EXPECT_EQ(layout.extentAt(2)->mbrSlot, -1);
    // Id 100 is free because only 0, 500 and 3500 are taken; the search fills gaps and does not
    // continue after the highest id.
    EXPECT_EQ(layout.firstFreeId(), 100);

    // Saving keeps the block's other bytes and the MBR entries nobody carries.
    block[300 - 128 + 128] = 0;  // (inside the list area, rewritten anyway)
    block[10] = 0x5A;
    // The block changes on disk after the load, so byte 10 survives only if save reads the sectors
    // again and replaces just its own fields. The MBR entry written next checks the same for
    // sector 0.
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 1, block.data(), 2));
    std::vector<uint8_t> mbr = sector(0);
    store32(&mbr[478 + 8], 99999);  // entry 3 that no unit carries
    store32(&mbr[478 + 12], 10);
    put_sector(0, mbr);
    layout.save(disk::DiskHandle(disks_, 0));
    std::vector<uint8_t> after = test_support::read_sectors(disks_, 0, 1, 2);
    EXPECT_EQ(after[10], 0x5A);
    EXPECT_EQ(load32(&after[128 + 35 * 8]), 20000u);
    EXPECT_EQ(load32(&after[132 + 3 * 8]), 0u);
    EXPECT_EQ(load32(&sector(0)[478 + 8]), 99999u);
}

TEST_F(LayoutTest, DamagedMasterBootRecords) {
    blank_disk();
    std::vector<uint8_t> mbr(512);
    // Start plus count passes the 32-bit range: 0xFFFFFFF0 + 0x100 would wrap to 0xF0. Once the
    // signature is there the unit is kept, with its end cut to 0xFFFFFFFF.
    store32(&mbr[446 + 8], 0xFFFFFFF0u);
    store32(&mbr[446 + 12], 0x100);
    mbr[446 + 4] = 0x83;
    put_sector(0, mbr);
    EXTENT_CONFIG layout;
    EXPECT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    EXPECT_EQ(layout.countExtents(), 0) << "no signature, no table";
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    mbr[462 + 4] = 0x05;  // an extended partition beyond the disk
    store32(&mbr[462 + 8], 0x7FFFFFFF);
    store32(&mbr[462 + 12], 10);
    put_sector(0, mbr);
    // The same object is loaded again, so load has to replace what it held. The failing load of
    // disk 3 below also leaves it empty and does not keep these two units.
    EXPECT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    ASSERT_EQ(layout.countExtents(), 2);
    EXPECT_EQ(layout.units->last, 0xFFFFFFFFu) << "kept inside the sector range";
    EXPECT_EQ(layout.chainEnds[1], kChainOutside);
    EXPECT_EQ(layout.load(disk::DiskHandle(disks_, 3)), -1);
    EXPECT_EQ(layout.countExtents(), 0);
}

TEST_F(LayoutTest, EntriesAndCylinders) {
    blank_disk();
    EXTENT_CONFIG layout;
    layout.load(disk::DiskHandle(disks_, 0));
    uint8_t entry[16];
    // The filler shows which bytes fillEntry sets: it clears the boot flag in byte 0 but leaves
    // byte 4 at 0xEE.
    std::memset(entry, 0xEE, sizeof entry);
    uint32_t lba = (1500 * kHeads + 5) * kSpt + 7;  // cylinder 1500, head 5, sector 8
    layout.fillEntry(entry, 63, lba);
    EXPECT_EQ(entry[0], 0);
    EXPECT_EQ(entry[1], 1);  // LBA 63: head 1, sector 1, cylinder 0
    EXPECT_EQ(entry[2], 1);
    EXPECT_EQ(entry[3], 0);
    EXPECT_EQ(entry[5], 5);
    // The cylinder field has 10 bits, so 1500 is stored modulo 1024 as 476, or 0x1DC. Its upper
    // two bits share this byte with the sector, 8 | 0x40 = 0x48, and the low byte 0xDC follows.
    EXPECT_EQ(entry[6], 8 | ((1500 % 1024) >> 8) << 6);
    EXPECT_EQ(entry[7], (1500 % 1024) & 0xFF);
    EXPECT_EQ(entry[4], 0xEE) << "the type is the caller's";

    const uint32_t cyl = kHeads * kSpt;
    // c1 is exclusive: unit(0, 2, 10) covers cylinders 2 to 9.
    auto unit = [&](int32_t id, uint32_t c0, uint32_t c1, int32_t type) {
        EXTENT e;
        e.id = id;
        e.first = c0 * cyl;
        e.last = c1 * cyl - 1;
        e.type = type;
        return layout.insertCopy(&layout.units, e);
    };
    unit(0, 2, 10, 0x06);
    unit(100, 8, 12, 0x07);   // overlaps unit 0 on cylinders 8-9, shorter
    unit(200, 20, 30, 0x00);  // type 0 under unit 300
    unit(300, 25, 40, 0x83);
    EXTENT* ext = unit(400, 50, 100, 0x05);
    ext->flags = kExtentExtended;
    EXTENT l;
    l.id = 401;
    l.first = 60 * cyl;
    l.last = 70 * cyl - 1;
    l.flags = kExtentLogical;
    l.type = 0x06;
    layout.insertCopy(&ext->children, l);
    EXTENT* found = nullptr;
    struct Case {
        int32_t cylinder;
        int32_t result;
        // The result is the unit's id, or -1 for an overlap, -2 for a free cylinder and -3 for one
        // outside the disk. In an overlap found is the shorter unit. A unit of type 0 gives way
        // without counting as an overlap (27 gives 300), and a logical partition wins over the
        // extended one around it (65 gives 401).
        int32_t foundId;
    } cases[] = {{3, 0, 0}, {8, -1, 100}, {11, 100, 100}, {22, 200, 200}, {27, 300, 300},
                 {55, 400, 400}, {65, 401, 401}, {1, -2, -1}, {-1, -3, -1}, {200, -3, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(layout.extentAtCylinder(c.cylinder, &found), c.result) << c.cylinder;
        // found keeps its value between cases, so the cases without a unit pass only if the call
        // resets it to null.
        EXPECT_EQ(found ? found->id : -1, c.foundId) << c.cylinder;
    }
}

TEST(LayoutModel, IdsOrderAndRenumbering) {
    EXTENT_CONFIG layout;
    EXTENT e;
    // Ids go in from 3400 down to 0, so the ascending order checked below comes from insertCopy.
    // No disk is needed for this test.
    for (int32_t id = 0; id <= 3400; id += 100) {
        e.id = 3400 - id;
        layout.insertCopy(&layout.units, e);
    }
    EXPECT_EQ(layout.firstFreeId(), 3500);
    EXPECT_EQ(layout.extentAt(0)->id, 0);
    EXPECT_EQ(layout.extentAt(34)->id, 3400);
    e.id = 3500;
    layout.insertCopy(&layout.units, e);
    // The 36 ids from 0 to 3500 are now taken and no further one is offered.
    EXPECT_EQ(layout.firstFreeId(), -1);
    EXPECT_EQ(layout.countExtents(), 36);

    // An equal id goes after the one there.
    e.id = 500;
    e.type = 0x42;
    layout.insertCopy(&layout.units, e);
    EXPECT_EQ(layout.extentAt(5)->type, 0);
    EXPECT_EQ(layout.extentAt(6)->type, 0x42);

    EXTENT* ext = layout.extentAt(2);
    ext->flags = kExtentExtended;
    // The logicals come out of order and share the id 250, so the final order and the ids 201 to
    // 204 can only follow from their start sectors.
    for (uint32_t first : {900u, 100u, 500u, 300u}) {
        EXTENT l;
        l.first = first;
        l.last = first + 50;
        l.id = 250;
        l.flags = kExtentLogical;
        l.parent = ext;
        layout.insertCopy(&ext->children, l);
    }
    layout.renumberChildren(ext);
    uint32_t expected[] = {100, 300, 500, 900};
    for (int k = 0; k < 4; ++k) {
        EXTENT* l = layout.extentAt(3 + k);
        EXPECT_EQ(l->id, 201 + k);
        EXPECT_EQ(l->first, expected[k]);
        EXPECT_EQ(layout.indexOfId(201 + k), 3 + k);
    }
    // The four children take indexes 3 to 6, which pushes the next unit to 7. The count is 36
    // units, the second 500 and these four: 41.
    EXPECT_EQ(layout.extentAt(7)->id, 300);
    EXPECT_EQ(layout.indexOfId(4242), -1);
    EXPECT_EQ(layout.extentAt(1000), nullptr);
    EXPECT_EQ(layout.countExtents(), 41);
}

}  // namespace
