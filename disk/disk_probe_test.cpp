#include "disk/disk_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/machine.h"
#include "tests/support/scratch.h"
#include "tests/support/signatures.h"

namespace {

using test_support::Bytes;
using test_support::put;

constexpr uint64_t kSectors = 300 * 16 * 63;

// Sector 0 with the given entries (type, start, count) and the boot signature.
Bytes mbr(std::vector<std::vector<uint32_t>> entries) {
    Bytes s(512, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        s[446 + 16 * i + 4] = uint8_t(entries[i][0]);
        put(s, 446 + 16 * i + 8, entries[i][1], 4);
        put(s, 446 + 16 * i + 12, entries[i][2], 4);
    }
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, Bytes>> writes;  // at byte offset
    int verdict;
    const char* what;  // part of the name given, for a foreign disk
};

TEST(DiskProbe, VerdictsOnTheWholeDisk) {
    const Case cases[] = {
        {"empty", {}, disk::kProbeUsable, ""},
        {"dos table", {{0, mbr({{0x06, 2048, 20000}})}}, disk::kProbeUsable, ""},
        {"hybrid without GPT headers", {{0, mbr({{0xEE, 1, 2047}, {0x06, 2048, 20000}})}}, disk::kProbeGpt, "gpt"},
        {"MD RAID member", {{4096, test_support::md_superblock()}}, disk::kProbeForeign, "linux_raid_member"},
        {"BSD label", {{512, test_support::bsd_label(kSectors)}}, disk::kProbeForeign, "a bsd partition table"},
    };
    test_support::ScratchDir dir("disk_probe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::MachineGuard machine;
        disk::DiskTable disks;
        const std::string image = dir.file(std::string(c.name) + ".img");
        ASSERT_TRUE(test_support::make_sparse(image, kSectors * 512));
        for (const auto& w : c.writes) ASSERT_TRUE(test_support::patch_file(image, w.first, w.second));
        ASSERT_TRUE(test_support::attach_images(disks, {image}, kSectors));
        char what[96];
        EXPECT_EQ(disk::probe_disk(config::Catalogues{}, disks.at(0), what, sizeof what), c.verdict);
        EXPECT_NE(std::string(what).find(c.what), std::string::npos) << what;
    }
}

// A wipe leaves nothing a probe finds, and keeps a DOS table and a GPT as they are.
TEST(DiskProbe, WipeClearsSignaturesButNoTable) {
    test_support::ScratchDir dir("disk_probe");
    test_support::MachineGuard machine;
    disk::DiskTable disks;
    const std::string image = dir.file("md.img");
    ASSERT_TRUE(test_support::make_sparse(image, kSectors * 512));
    ASSERT_TRUE(test_support::patch_file(image, 4096, test_support::md_superblock()));
    ASSERT_TRUE(test_support::patch_file(image, 100 * 512, Bytes(512, 0x5A)));  // data beside it
    ASSERT_TRUE(test_support::attach_images(disks, {image}, kSectors));
    const disk::DiskInfo* d = disks.at(0);
    EXPECT_EQ(disk::wipe_signatures(d), 0);
    EXPECT_EQ(disk::probe_disk(config::Catalogues{}, d, nullptr, 0), disk::kProbeUsable);
    EXPECT_EQ(test_support::read_sectors(disks, 0, 8, 1), Bytes(512, 0));
    EXPECT_EQ(test_support::read_sectors(disks, 0, 100, 1), Bytes(512, 0x5A));

    for (const Bytes& kept : {mbr({{0xEE, 1, 2047}}), mbr({{0x06, 2048, 20000}})}) {
        ASSERT_TRUE(test_support::write_sectors(disks, 0, 0, kept.data(), 1));
        ASSERT_TRUE(test_support::write_sectors(disks, 0, 8, test_support::md_superblock().data(), 1));
        EXPECT_NE(disk::wipe_signatures(d), 0);
        EXPECT_EQ(test_support::read_sectors(disks, 0, 0, 1), kept);
    }
}

}  // namespace
