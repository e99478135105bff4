// The FAT formatter: its size arithmetic as a table, and real file systems on scratch
// images checked by fsck.fat and mtools, with surface faults, write faults and stops.
#include "partitions/format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disk/fat_records.h"
#include "tests/support/op_support.h"

namespace partitions {
namespace {

using namespace op_testing;

const std::vector<std::string> kKeys = {"Format.adjust?", "Format.toobig", "Format.small",
                                        "Format.errs",    "Format.wfail",  "Format.stat",
                                        "Format.done",    "Format.interrupt?"};

struct SizeCase {
    const char* name;
    bool fat32;
    uint32_t sectors;
    int32_t reserved, fats, choice;
    uint8_t root;
    SizeResult result;
    uint32_t c, f;  // when sized
};

TEST(FormatSizes, StageZeroArithmetic) {
    const SizeCase cases[] = {
        {"fat16 1e6 auto", false, 1000000, 1, 2, -1, 0, kSized, 16, 245},
        {"fat16 4.19e6 fits with 32K", false, 4190000, 1, 2, -1, 0, kSized, 64, 256},
        {"fat16 4.2e6 too big", false, 4200000, 1, 2, -1, 0, kTooBig, 0, 0},
        {"fat16 1K chosen on 1e6 asks", false, 1000000, 1, 2, 0, 0, kAdjust, 0, 0},
        {"fat16 32K chosen", false, 1000000, 1, 2, 5, 0, kSized, 64, 62},
        {"fat16 too few clusters", false, 6000, 1, 2, -1, 0, kTooSmall, 0, 0},
        {"fat16 one fat", false, 1000000, 1, 1, -1, 0, kSized, 16, 245},
        {"fat32 2e7 auto keeps 32 sectors", true, 20000000, 32, 2, -1, 0, kSized, 32, 4881},
        {"fat32 too small", true, 100000, 32, 2, -1, 0, kTooSmall, 0, 0},
        {"fat32 needs the FSInfo pair", true, 20000000, 2, 2, -1, 0, kTooSmall, 0, 0},
        {"fat32 1K chosen on 2e7 asks", true, 20000000, 32, 2, 0, 0, kAdjust, 0, 0},
        {"fat32 32K accepted", true, 20000000, 32, 2, 5, 0, kSized, 64, 2441},
    };
    for (const SizeCase& k : cases) {
        SCOPED_TRACE(k.name);
        FORMAT_PARAMS p;
        p.reserved = k.reserved;
        p.fatCount = k.fats;
        p.clusterChoice = k.choice;
        p.rootLocation = k.root;
        FatLayout f;
        const uint32_t first = 63;
        SizeResult r = k.fat32 ? size_fat32(p, first, first + k.sectors - 1, &f)
                               : size_fat16(p, first, first + k.sectors - 1, &f);
        ASSERT_EQ(r, k.result);
        if (r != kSized) continue;
        EXPECT_EQ(f.clusterSectors, k.c);
        EXPECT_EQ(f.fatSectors, k.f);
        EXPECT_TRUE(check_fat_layout(f));
        // Every cluster has its FAT entry, and the last cluster ends inside the partition.
        EXPECT_LE(uint64_t(f.clusterCount) + 2, uint64_t(f.fatSectors) * (k.fat32 ? 128 : 256));
        EXPECT_LE(uint64_t(f.dataStart) + uint64_t(f.clusterCount) * f.clusterSectors,
                  uint64_t(f.last) + 1);
    }
}

TEST(FormatSizes, RootLocations) {
    FORMAT_PARAMS p;
    p.reserved = 32;
    FatLayout f;
    for (uint8_t where = 0; where < 3; ++where) {
        p.rootLocation = where;
        ASSERT_EQ(size_fat32(p, 0, 3200000 - 1, &f), kSized);
        const uint32_t want[] = {2, f.clusterCount / 2, f.clusterCount - 20};
        EXPECT_EQ(f.rootCluster, want[where]);
    }
}

TEST(FormatSizes, BadClusterListStaysSorted) {
    BadClusterList list;
    for (int32_t c = 2; c < 5000; c += 3) list.add(c);
    EXPECT_EQ(list.count, 1666);
    EXPECT_EQ(list.capacity, 2000);
    EXPECT_TRUE(list.contains(2999));
    EXPECT_FALSE(list.contains(2998));
    EXPECT_EQ(list.lowerBound(3000), 1000);
}

// A scratch image as disk 80h, a partition [first, last] on it, and the formatter run to
// its end through a scripted user.
class FormatRun : public ::testing::Test {
protected:
    void SetUp() override { name_keys(kKeys); }
    void TearDown() override {
        vpc::set_fault_hook(nullptr);
        messageEnv.clear();
    }
    bool attach(uint32_t sectors) {
        image = dir.file("disk.img");
        unlink(image.c_str());
        if (!testing_support::attach_images({image}, sectors)) return false;
        config.disk = disk::disk_at(0);
        return config.disk != nullptr;
    }
    uint16_t format(bool fat32, uint32_t first, uint32_t last, FORMAT_PARAMS& params) {
        extent.first = first;
        extent.last = last;
        extent.type = fat32 ? 0x0C : 0x06;
        FAT_FORMATTER* op = fat32 ? static_cast<FAT_FORMATTER*>(new FORMAT_FAT32(&extent, &config, &params))
                                  : new FORMAT_FAT16(&extent, &config, &params);
        uint16_t r = run_on_port(*op, port);
        layout = op->fat;
        bad = op->bad.count;
        delete op;
        return r;
    }
    uint32_t fatEntry(uint32_t fatIndex, uint32_t cluster) {
        const uint32_t per = layout.fat32 ? 128 : 256;
        auto s = testing_support::read_sectors(0, layout.first + layout.reserved +
                                                      fatIndex * layout.fatSectors + cluster / per, 1);
        if (s.empty()) return 0xDEAD;
        const uint8_t* p = s.data() + (cluster % per) * (layout.fat32 ? 4 : 2);
        return layout.fat32 ? testing_support::get32(p) & 0x0FFFFFFF : uint32_t(p[0] | p[1] << 8);
    }
    void expectValid(const char* what) {
        std::string out;
        EXPECT_TRUE(fsck_ok(image, layout.first, layout.size(), &out, dir.path())) << what << "\n" << out;
        std::string why;
        EXPECT_TRUE(mtools_round_trip(image, uint64_t(layout.first) * 512, dir.path(), &why))
            << what << "\n" << why;
    }
    ScratchDir dir;
    std::string image;
    EXTENT_CONFIG config;
    EXTENT extent;
    ScriptPort port;
    FatLayout layout;
    int32_t bad = 0;
};

struct RunCase {
    const char* name;
    bool fat32;
    uint32_t first, mib;
    int32_t choice, fats;
    uint8_t root;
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
        ASSERT_TRUE(attach(first + sectors));
        FORMAT_PARAMS p;
        p.reserved = k.fat32 ? 32 : 1;
        p.clusterChoice = k.choice;
        p.fatCount = k.fats;
        p.rootLocation = k.root;
        strcpy(p.label, "TESTVOL");
        ASSERT_EQ(format(k.fat32, first, first + sectors - 1, p), cmOK);
        EXPECT_TRUE(port.said("Format.done"));
        if (k.choice >= 0) {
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
    strcpy(p.label, "A LONGER LABEL THAN ELEVEN");
    ASSERT_EQ(format(true, first, first + sectors - 1, p), cmOK);
    auto s = testing_support::read_sectors(0, first, 9);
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
    EXPECT_EQ(info.freeClusters.get(), layout.clusterCount - 1);
    EXPECT_EQ(fatEntry(0, layout.rootCluster), 0x0FFFFFFFu);
    EXPECT_EQ(fatEntry(1, layout.rootCluster), 0x0FFFFFFFu);
    expectValid("fat32 fields");
}

TEST_F(FormatRun, EmptyLabelAndSixteenBitTotal) {
    const uint32_t first = 0, sectors = 0x10000;
    ASSERT_TRUE(attach(sectors));
    FORMAT_PARAMS p;
    ASSERT_EQ(format(false, first, sectors - 1, p), cmOK);
    auto s = testing_support::read_sectors(0, 0, 1);
    disk::FatBootSector b;
    memcpy(&b, s.data(), 512);
    EXPECT_EQ(b.bpb.totalSectors16.get(), 0u);
    EXPECT_EQ(b.bpb.totalSectors32.get(), 0x10000u);
    EXPECT_EQ(0, memcmp(b.fat16.label, "NONE       ", 11));
    auto root = testing_support::read_sectors(0, layout.rootStart, 1);
    EXPECT_EQ(0, memcmp(root.data(), "NONE       \x28", 12));
    expectValid("fat16 0x10000");
}

TEST_F(FormatRun, FewReservedSectorsNameNoBackup) {
    const uint32_t sectors = 100 * 2048;
    ASSERT_TRUE(attach(sectors));
    FORMAT_PARAMS p;
    p.reserved = 8;
    ASSERT_EQ(format(true, 0, sectors - 1, p), cmOK);
    auto s = testing_support::read_sectors(0, 0, 7);
    disk::FatBootSector b;
    memcpy(&b, s.data(), 512);
    EXPECT_EQ(b.fat32.backupBootSector.get(), 0u);
    EXPECT_EQ(s[6 * 512 + 0x1FE], 0) << "no backup written";
    // fsck.fat only misses the backup.
    std::string out;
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
        ASSERT_EQ(fat32 ? size_fat32(p, first, first + sectors - 1, &sized)
                        : size_fat16(p, first, first + sectors - 1, &sized),
                  kSized);
        const uint32_t badCluster = 1000;
        const uint32_t badLba = sized.dataStart + (badCluster - 2) * sized.clusterSectors + 1;
        vpc::set_fault_hook([&](uint8_t, uint64_t lba, uint32_t count, bool write) -> uint8_t {
            return !write && lba <= badLba && badLba < lba + count ? 0x10 : 0;
        });
        ASSERT_EQ(format(fat32, first, first + sectors - 1, p), cmOK);
        vpc::set_fault_hook(nullptr);
        EXPECT_EQ(bad, 1);
        const uint32_t want = fat32 ? 0x0FFFFFF7 : 0xFFF7;
        EXPECT_EQ(fatEntry(0, badCluster), want);
        EXPECT_EQ(fatEntry(1, badCluster), want);
        EXPECT_EQ(fatEntry(0, badCluster + 1), 0u);
        if (fat32) {
            auto info = testing_support::read_sectors(0, first + 1, 1);
            EXPECT_EQ(testing_support::get32(info.data() + 0x1E8), layout.clusterCount - 2);
        }
        expectValid("bad cluster");
    }
}

TEST_F(FormatRun, RefusalsWriteNothing) {
    const uint32_t sectors = 4300000;  // FAT16 cannot hold it
    ASSERT_TRUE(attach(sectors));
    std::vector<uint8_t> mark(512, 0x77);
    ASSERT_TRUE(testing_support::write_sectors(0, 0, mark.data(), 1));
    FORMAT_PARAMS p;
    EXPECT_EQ(format(false, 0, sectors - 1, p), cmCancel);
    EXPECT_TRUE(port.said("Format.toobig"));
    p = FORMAT_PARAMS{};
    p.clusterChoice = 0;  // 1K: asks, and No refuses
    port.answers = {cmNo};
    EXPECT_EQ(format(false, 0, 1000000 - 1, p), cmCancel);
    EXPECT_TRUE(port.said("Format.adjust?"));
    EXPECT_EQ(testing_support::read_sectors(0, 0, 1), mark);
    // Yes goes on with automatic sizing.
    port.answers = {cmYes};
    EXPECT_EQ(format(false, 0, 1000000 - 1, p), cmOK);
    EXPECT_EQ(p.clusterChoice, -1);
    EXPECT_EQ(layout.clusterSectors, 16u);
}

TEST_F(FormatRun, FailedWriteIsReportedNotDone) {
    const uint32_t sectors = 100 * 2048;
    ASSERT_TRUE(attach(sectors));
    vpc::set_fault_hook([](uint8_t, uint64_t lba, uint32_t, bool write) -> uint8_t {
        return write && lba == 1 ? 0xCC : 0;  // the first FAT
    });
    FORMAT_PARAMS p;
    EXPECT_EQ(format(false, 0, sectors - 1, p), cmCancel);
    EXPECT_TRUE(port.said("Format.wfail 204"));
    EXPECT_FALSE(port.said("Format.done"));
}

TEST_F(FormatRun, StopRequests) {
    const uint32_t sectors = 100 * 2048;
    ASSERT_TRUE(attach(sectors));
    std::vector<uint8_t> mark(512, 0x77);
    ASSERT_TRUE(testing_support::write_sectors(0, 0, mark.data(), 1));
    FORMAT_PARAMS p;
    p.options = kFormatCheckSurface;
    // FAT16 asks; No goes on to the end.
    port.stopAfter = 3;
    port.answers = {cmNo};
    EXPECT_EQ(format(false, 0, sectors - 1, p), cmOK);
    EXPECT_TRUE(port.said("Format.interrupt?"));
    // Yes stops during the surface check: the old boot sector stays.
    ASSERT_TRUE(testing_support::write_sectors(0, 0, mark.data(), 1));
    port.texts.clear();
    port.stopAfter = port.progressCalls + 3;
    port.answers = {cmYes};
    EXPECT_EQ(format(false, 0, sectors - 1, p), cmCancel);
    EXPECT_EQ(testing_support::read_sectors(0, 0, 1), mark);
    // FAT32 stops at once, without a question.
    port.texts.clear();
    port.stopAfter = port.progressCalls + 3;
    p.reserved = 32;
    EXPECT_EQ(format(true, 0, sectors - 1, p), cmCancel);
    EXPECT_FALSE(port.said("Format.interrupt?"));
    EXPECT_EQ(testing_support::read_sectors(0, 0, 1), mark);
}

}  // namespace
}  // namespace partitions
