// The FAT formatter's file systems on scratch images, checked by fsck.fat and mtools: every
// size choice, the boot sector's fields, a surface fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disk/fat_records.h"
#include "partitions/format_test.h"
#include "tests/support/machine.h"

namespace partitions {
namespace {

using namespace format_testing;

class FormatRun : public FormatRunFixture {
protected:
    // Works on the layout that the last format() left, so that call has to come first. fsck_ok
    // takes its offset in sectors and mtools_round_trip in bytes, hence the widening before the
    // multiplication: from sector 8388608 on, the byte offset no longer fits 32 bits. Both checks
    // are EXPECTs, so a failure in the first still lets the second run.
    void expectValid(const char* what) {
        std::string out;
        EXPECT_TRUE(fsck_ok(image, layout.first, layout.size(), &out, dir.path())) << what << "\n" << out;
        std::string why;
        EXPECT_TRUE(mtools_round_trip(image, uint64_t(layout.first) * 512, dir.path(), &why))
            << what << "\n" << why;
    }
};

TEST_F(FormatRun, EveryChoiceMakesAFileSystemTheToolsAccept) {
    // Large partitions start at sector 0, so the checkers read the image itself.
    const RunCase cases[] = {
        {"fat16 auto", false, 2048, 100, -1, 2, 0},  {"fat16 1K", false, 63, 40, 0, 2, 0},
        {"fat16 2K", false, 2048, 100, 1, 2, 0},     {"fat16 4K", false, 0, 200, 2, 1, 0},
        {"fat16 8K", false, 0, 300, 3, 2, 0},        {"fat16 16K", false, 0, 300, 4, 1, 0},
        {"fat16 32K", false, 0, 300, 5, 2, 0},       {"fat32 auto", true, 0, 300, -1, 2, 0},
        {"fat32 1K", true, 2048, 80, 0, 2, 0},       {"fat32 2K", true, 0, 150, 1, 1, 0},
        {"fat32 4K", true, 0, 300, 2, 2, 1},         {"fat32 8K", true, 0, 600, 3, 2, 2},
        {"fat32 16K", true, 0, 1100, 4, 1, 1},       {"fat32 32K", true, 0, 2200, 5, 2, 2},
        {"fat32 middle root", true, 0, 300, -1, 1, 1}, {"fat32 root near the end", true, 0, 300, -1, 2, 2},
    };
    for (const RunCase& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t first = k.first, sectors = k.mib * 2048;
        // attach() unlinks the old image first, so no case finds the file system of the one before
        // it. The partition's last sector is also the last one asked for: 63 + 40 * 2048 gives
        // 81983 sectors for the 1K case.
        ASSERT_TRUE(attach(first + sectors));
        FORMAT_PARAMS p;
        p.reserved = k.fat32 ? 32 : 1;
        p.clusterChoice = k.choice;
        p.fatCount = k.fats;
        p.rootLocation = k.root;
        strcpy(p.label, "TESTVOL");
        ASSERT_TRUE(format(k.fat32, first, first + sectors - 1, p).ok());
        EXPECT_TRUE(port.said("Format.done"));
        if (k.choice >= 0) {
            // Choice 0 means 2 sectors (1K) and choice 5 means 64 (32K). The automatic choice, -1,
            // names no size and is no valid shift count, so it is left out.
            EXPECT_EQ(layout.clusterSectors, 2u << k.choice);
        }
        expectValid(k.name);
    }
}

TEST_F(FormatRun, BootSectorFieldsAndFsInfo) {
    const uint32_t first = 63, sectors = 200 * 2048;
    ASSERT_TRUE(attach(first + sectors));
    FORMAT_PARAMS p;
    p.reserved = 32;
    // 26 characters for a field of 11 bytes: the boot sector must hold the first 11 and nothing
    // may spill into the field behind.
    strcpy(p.label, "A LONGER LABEL THAN ELEVEN");
    ASSERT_TRUE(format(true, first, first + sectors - 1, p).ok());
    // Nine sectors reach from the boot sector (0) and FSInfo (1) to the end of the backup, which
    // fills sectors 6 to 8.
    auto s = test_support::read_sectors(disks_, 0, first, 9);
    ASSERT_EQ(s.size(), 9u * 512);
    disk::FatBootSector b;
    memcpy(&b, s.data(), 512);
    EXPECT_EQ(0, memcmp(b.jump, "\xEB\x7E\x90", 3));
    EXPECT_EQ(0, memcmp(b.oemName, "@Dralfen", 8));
    EXPECT_EQ(b.bpb.hiddenSectors.get(), first);
    EXPECT_EQ(b.bpb.totalSectors32.get(), sectors);
    EXPECT_EQ(0, memcmp(b.fat32.label, "A LONGER LA", 11));
    EXPECT_EQ(b.fat32.backupBootSector.get(), 6u);
    EXPECT_EQ(uint32_t(b.fat32.drive), 0x80u);
    EXPECT_EQ(0, memcmp(s.data(), s.data() + 6 * 512, 3 * 512)) << "backup of boot and FSInfo";
    disk::FsInfoSector info;
    memcpy(&info, s.data() + 512, 512);
    EXPECT_EQ(info.leadSignature.get(), disk::kFsInfoLead);
    // The root directory takes one cluster, so a fresh volume has all but one free.
    EXPECT_EQ(info.freeClusters.get(), layout.clusterCount - 1);
    // A root of one cluster is a chain that ends at once. fatEntry() masks off the top four bits
    // of a FAT32 entry, so the end mark reads as 0x0FFFFFFF; the second FAT must agree with the
    // first.
    EXPECT_EQ(fatEntry(0, layout.rootCluster), 0x0FFFFFFFu);
    EXPECT_EQ(fatEntry(1, layout.rootCluster), 0x0FFFFFFFu);
    expectValid("fat32 fields");
}

TEST_F(FormatRun, EmptyLabelAndSixteenBitTotal) {
    // 65536 sectors is the smallest size that the 16-bit total cannot hold: that field must then
    // be 0 and the 32-bit one carry the count. 65535 would still fit.
    const uint32_t first = 0, sectors = 0x10000;
    ASSERT_TRUE(attach(sectors));
    FORMAT_PARAMS p;
    ASSERT_TRUE(format(false, first, sectors - 1, p).ok());
    auto s = test_support::read_sectors(disks_, 0, 0, 1);
    disk::FatBootSector b;
    memcpy(&b, s.data(), 512);
    EXPECT_EQ(b.bpb.totalSectors16.get(), 0u);
    EXPECT_EQ(b.bpb.totalSectors32.get(), 0x10000u);
    EXPECT_EQ(0, memcmp(b.fat16.label, "NONE       ", 11));
    auto root = test_support::read_sectors(disks_, 0, layout.rootStart, 1);
    // The first root entry is the volume label: 11 bytes of name padded with blanks, then the
    // attribute byte, 0x28 being volume label (0x08) plus archive (0x20).
    EXPECT_EQ(0, memcmp(root.data(), "NONE       \x28", 12));
    expectValid("fat16 0x10000");
}

TEST_F(FormatRun, FewReservedSectorsNameNoBackup) {
    const uint32_t sectors = 100 * 2048;
    ASSERT_TRUE(attach(sectors));
    FORMAT_PARAMS p;
    // The first FAT starts right after the reserved sectors, here at sector 8, so a backup in
    // sectors 6 to 8 would overlap it.
    p.reserved = 8;
    ASSERT_TRUE(format(true, 0, sectors - 1, p).ok());
    auto s = test_support::read_sectors(disks_, 0, 0, 7);
    disk::FatBootSector b;
    memcpy(&b, s.data(), 512);
    EXPECT_EQ(b.fat32.backupBootSector.get(), 0u);
    EXPECT_EQ(s[6 * 512 + 0x1FE], 0) << "no backup written";
    // fsck.fat only misses the backup.
    std::string out;
    // The result is dropped on purpose, because the missing backup is something fsck.fat reports.
    // The text is checked instead: its summary must count one cluster in use.
    fsck_ok(image, 0, sectors, &out, dir.path());
    EXPECT_NE(out.find("There is no backup boot sector"), std::string::npos) << out;
    EXPECT_NE(out.find("1 files, 1/"), std::string::npos) << out;
    std::string why;
    EXPECT_TRUE(mtools_round_trip(image, 0, dir.path(), &why)) << why;
}

TEST_F(FormatRun, UnreadableClusterIsMarkedBadInEveryFat) {
    for (bool fat32 : {false, true}) {
        SCOPED_TRACE(fat32 ? "fat32" : "fat16");
        const uint32_t first = 2048, sectors = 100 * 2048;
        ASSERT_TRUE(attach(first + sectors));
        FORMAT_PARAMS p;
        p.reserved = fat32 ? 32 : 1;
        p.options = kFormatCheckSurface;
        FatLayout sized;
        // The faulty sector has to be known before the run, while layout is only filled after it,
        // so the same parameters are sized here first.
        ASSERT_TRUE((fat32 ? size_fat32(p, first, first + sectors - 1, &sized)
                           : size_fat16(p, first, first + sectors - 1, &sized))
                        .ok());
        const uint32_t badCluster = 1000;
        // Data clusters are numbered from 2, so cluster 1000 starts 998 clusters after dataStart.
        // The + 1 puts the fault inside the cluster instead of on its first sector.
        const uint32_t badLba = sized.dataStart + (badCluster - 2) * sized.clusterSectors + 1;
        {
            // Fails each read whose range [lba, lba + count) holds the bad sector: 8 sectors from
            // badLba - 7 fail, 8 from badLba - 8 pass. Writes go through. The guard's scope covers
            // just the format, so the checks below read without it.
            test_support::FaultGuard faults([&](uint8_t, uint64_t lba, uint32_t count, bool write) -> uint8_t {
                return !write && lba <= badLba && badLba < lba + count ? 0x10 : 0;
            });
            ASSERT_TRUE(format(fat32, first, first + sectors - 1, p).ok());
        }
        EXPECT_EQ(bad, 1);
        const uint32_t want = fat32 ? 0x0FFFFFF7 : 0xFFF7;
        EXPECT_EQ(fatEntry(0, badCluster), want);
        EXPECT_EQ(fatEntry(1, badCluster), want);
        // The neighbour stays free: a failed read over several clusters must be narrowed down to
        // the one at fault.
        EXPECT_EQ(fatEntry(0, badCluster + 1), 0u);
        if (fat32) {
            auto info = test_support::read_sectors(disks_, 0, first + 1, 1);
            // 0x1E8 is FSInfo's free cluster count; the root and the bad cluster are both missing
            // from it.
            EXPECT_EQ(disk::load32(info.data() + 0x1E8), layout.clusterCount - 2);
        }
        expectValid("bad cluster");
    }
}

}  // namespace
}  // namespace partitions
