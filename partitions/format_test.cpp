// The FAT formatter: its size arithmetic as a table, and runs on scratch images that
// refuse, fail a write or are stopped.
#include "partitions/format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disk/fat_records.h"
#include "partitions/format_test.h"
#include "tests/support/machine.h"

namespace partitions {
namespace {

using namespace format_testing;
using FormatRun = FormatRunFixture;

struct SizeCase {
    const char* name;
    bool fat32;
    uint32_t sectors;
    int32_t reserved, fats, choice;
    uint8_t root;
    const char* result;  // the reason it is not sized; "" when it is
    uint32_t c, f;  // when sized
};

TEST(FormatSizes, StageZeroArithmetic) {
    const SizeCase cases[] = {
        {"fat16 1e6 auto", false, 1000000, 1, 2, -1, 0, "", 16, 245},
        {"fat16 4.19e6 fits with 32K", false, 4190000, 1, 2, -1, 0, "", 64, 256},
        {"fat16 4.2e6 too big", false, 4200000, 1, 2, -1, 0, "Format.toobig", 0, 0},
        {"fat16 1K chosen on 1e6 asks", false, 1000000, 1, 2, 0, 0, "Format.adjust?", 0, 0},
        {"fat16 32K chosen", false, 1000000, 1, 2, 5, 0, "", 64, 62},
        {"fat16 too few clusters", false, 6000, 1, 2, -1, 0, "Format.small", 0, 0},
        {"fat16 one fat", false, 1000000, 1, 1, -1, 0, "", 16, 245},
        {"fat32 2e7 auto keeps 32 sectors", true, 20000000, 32, 2, -1, 0, "", 32, 4881},
        {"fat32 too small", true, 100000, 32, 2, -1, 0, "Format.small", 0, 0},
        {"fat32 needs the FSInfo pair", true, 20000000, 2, 2, -1, 0, "Format.small", 0, 0},
        {"fat32 1K chosen on 2e7 asks", true, 20000000, 32, 2, 0, 0, "Format.adjust?", 0, 0},
        {"fat32 32K accepted", true, 20000000, 32, 2, 5, 0, "", 64, 2441},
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
        const Result r = k.fat32 ? size_fat32(p, first, first + k.sectors - 1, &f)
                                 : size_fat16(p, first, first + k.sectors - 1, &f);
        ASSERT_STREQ(r.reason(), k.result);
        ASSERT_EQ(r.ok(), !*k.result);
        if (!r.ok()) continue;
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
        ASSERT_TRUE(size_fat32(p, 0, 3200000 - 1, &f).ok());
        const uint32_t want[] = {2, f.clusterCount / 2, f.clusterCount - 20};
        EXPECT_EQ(f.rootCluster, want[where]);
    }
}

TEST(FormatSizes, BadClusterListStaysSorted) {
    BadClusterList list;
    for (int32_t c = 2; c < 5000; c += 3) EXPECT_TRUE(list.add(c));
    EXPECT_EQ(list.count(), 1666);
    EXPECT_TRUE(list.contains(2999));
    EXPECT_FALSE(list.contains(2998));
    EXPECT_EQ(list.lowerBound(3000), 1000);
}

TEST_F(FormatRun, RefusalsWriteNothing) {
    const uint32_t sectors = 4300000;  // FAT16 cannot hold it
    ASSERT_TRUE(attach(sectors));
    std::vector<uint8_t> mark(512, 0x77);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, mark.data(), 1));
    FORMAT_PARAMS p;
    EXPECT_TRUE(format(false, 0, sectors - 1, p).is("Format.toobig"));
    EXPECT_TRUE(port.said("Format.toobig"));
    p = FORMAT_PARAMS{};
    p.clusterChoice = 0;  // 1K: asks, and No refuses
    port.answers = {cmNo};
    EXPECT_TRUE(format(false, 0, 1000000 - 1, p).is_stopped());
    EXPECT_TRUE(port.said("Format.adjust?"));
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 1), mark);
    // Yes goes on with automatic sizing.
    port.answers = {cmYes};
    EXPECT_TRUE(format(false, 0, 1000000 - 1, p).ok());
    EXPECT_EQ(p.clusterChoice, -1);
    EXPECT_EQ(layout.clusterSectors, 16u);
}

// The volume's serial number and its label's dates come from the run's clock.
TEST_F(FormatRun, SerialAndLabelDatesComeFromTheRunsClock) {
    test_support::EnvVarGuard utc("TZ", "UTC");
    clock = config::Clock::fixed(1800000001);  // Fri Jan 15 08:00:01 2027 UTC
    const uint32_t sectors = 600 * 2048;
    ASSERT_TRUE(attach(sectors));
    for (bool fat32 : {false, true}) {
        SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
        FORMAT_PARAMS p;
        std::strcpy(p.label, "DATED");
        if (fat32) p.reserved = 32;
        const uint32_t first = fat32 ? 40 * 2048 : 2048, last = fat32 ? sectors - 1 : 40 * 2048 - 1;
        ASSERT_TRUE(format(fat32, first, last, p).ok());
        const auto boot = disk::load_record<disk::FatBootSector>(test_support::read_sectors(disks_, 0, first, 1).data());
        EXPECT_EQ(fat32 ? boot.fat32.serial.get() : boot.fat16.serial.get(), 1800000001u);
        const uint32_t root = fat32 ? layout.dataStart + (layout.rootCluster - 2) * layout.clusterSectors : layout.rootStart;
        const auto label = disk::load_record<disk::FatDirEntry>(test_support::read_sectors(disks_, 0, root, 1).data());
        ASSERT_EQ(std::string(label.name, 5), "DATED");
        const uint16_t date = uint16_t(15 | (1 << 5) | ((2027 - 1980) << 9)), time = uint16_t(0 | (0 << 5) | (8 << 11));
        EXPECT_EQ(label.writeDate.get(), date);
        EXPECT_EQ(label.writeTime.get(), time);  // two-second steps
        EXPECT_EQ(label.createHundredths, 100) << "the odd second";
    }
}

TEST_F(FormatRun, FailedWriteIsReportedNotDone) {
    const uint32_t sectors = 100 * 2048;
    ASSERT_TRUE(attach(sectors));
    test_support::FaultGuard faults([](uint8_t, uint64_t lba, uint32_t, bool write) -> uint8_t {
        return write && lba == 1 ? 0xCC : 0;  // the first FAT
    });
    FORMAT_PARAMS p;
    const Result failed = format(false, 0, sectors - 1, p);
    EXPECT_TRUE(failed.is("Format.wfail"));
    EXPECT_EQ(failed.bios(), 0xCC);
    EXPECT_TRUE(failed.was_told());
    EXPECT_TRUE(port.said("Format.wfail 204"));
    EXPECT_FALSE(port.said("Format.done"));
}

// Each write of a format failed in turn, over an older file system of the same kind: the
// run says so, and the boot sector is the old one or the old one made unrecognisable,
// never the new one over FATs that were not all written.
TEST_F(FormatRun, EachFailedWriteLeavesNoValidBootSector) {
    const uint32_t sectors = 300 * 2048;
    ASSERT_TRUE(attach(sectors));
    for (bool fat32 : {false, true}) {
        SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
        FORMAT_PARAMS p;
        if (fat32) p.reserved = 32;
        const uint32_t first = 2048, last = sectors - 1;
        strcpy(p.label, "OLD");
        ASSERT_TRUE(format(fat32, first, last, p).ok());
        strcpy(p.label, "NEW");
        const test_support::Bytes old = test_support::read_sectors(disks_, 0, first, 1);
        const test_support::Bytes oldBackup = test_support::read_sectors(disks_, 0, first + 6, 1);
        test_support::Bytes cleared = old;
        std::memset(cleared.data() + 11, 0, 90 - 11);
        std::memset(cleared.data() + 510, 0, 2);
        int writes = 0;
        {
            test_support::FaultGuard count([&](uint8_t, uint64_t, uint32_t, bool write) -> uint8_t {
                writes += write;
                return 0;
            });
            ASSERT_TRUE(format(fat32, first, last, p).ok());
        }
        ASSERT_GE(writes, 4);
        for (int n = 1; n <= writes; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " fails");
            ASSERT_TRUE(test_support::write_sectors(disks_, 0, first, old.data(), 1));
            ASSERT_TRUE(test_support::write_sectors(disks_, 0, first + 6, oldBackup.data(), 1));
            port.texts.clear();
            int seen = 0;
            {
                test_support::FaultGuard fail([&](uint8_t, uint64_t, uint32_t, bool write) -> uint8_t {
                    return write && ++seen == n ? 0xCC : 0;
                });
                EXPECT_TRUE(format(fat32, first, last, p).is("Format.wfail"));
            }
            EXPECT_TRUE(port.said("Format.wfail 204"));
            EXPECT_FALSE(port.said("Format.done"));
            EXPECT_EQ(seen, n) << "a write was tried after the failed one";
            const test_support::Bytes now = test_support::read_sectors(disks_, 0, first, 1);
            EXPECT_EQ(now, n == 1 ? old : cleared);
            // Once the FATs are written to, the old volume's backup boot sector cannot bring
            // it back either (until then it still describes it whole).
            if (fat32 && n > 2) {
                EXPECT_NE(test_support::read_sectors(disks_, 0, first + 6, 1), oldBackup);
            }
        }
    }
}

TEST_F(FormatRun, StopRequests) {
    const uint32_t sectors = 100 * 2048;
    ASSERT_TRUE(attach(sectors));
    std::vector<uint8_t> mark(512, 0x77);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, mark.data(), 1));
    FORMAT_PARAMS p;
    p.options = kFormatCheckSurface;
    // FAT16 asks; No goes on to the end.
    port.stopAfter = 3;
    port.answers = {cmNo};
    EXPECT_TRUE(format(false, 0, sectors - 1, p).ok());
    EXPECT_TRUE(port.said("Format.interrupt?"));
    // Yes stops during the surface check: the old boot sector stays.
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, mark.data(), 1));
    port.texts.clear();
    port.stopAfter = port.progressCalls + 3;
    port.answers = {cmYes};
    EXPECT_TRUE(format(false, 0, sectors - 1, p).is_stopped());
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 1), mark);
    // FAT32 stops at once, without a question.
    port.texts.clear();
    port.stopAfter = port.progressCalls + 3;
    p.reserved = 32;
    EXPECT_TRUE(format(true, 0, sectors - 1, p).is_stopped());
    EXPECT_FALSE(port.said("Format.interrupt?"));
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 1), mark);
}

}  // namespace
}  // namespace partitions
