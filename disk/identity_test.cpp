#include "disk/identity.h"

#include "config/catalog.h"
#include "disk/handle.h"
#include "platform/vpc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"

namespace {

using disk::DiskIdentity;

DiskIdentity drive(const char* model, const char* serial, uint64_t sectors) {
    DiskIdentity id;
    id.model = model;
    id.serial = serial;
    id.sectors = sectors;
    return id;
}

DiskIdentity file(uint64_t device, uint64_t inode, uint64_t sectors, const char* model = "VIRTUAL DISK a.img") {
    DiskIdentity id = drive(model, "VD0001", sectors);
    id.inFile = true;
    id.device = device;
    id.inode = inode;
    return id;
}

TEST(DiskIdentity, WhatMakesTwoDisksTheSame) {
    const struct {
        const char* what;
        DiskIdentity recorded, now;
        bool same;
    } cases[] = {
        {"the same drive", drive("M", "S1", 1000), drive("M", "S1", 1000), true},
        {"another serial", drive("M", "S1", 1000), drive("M", "S2", 1000), false},
        {"another model", drive("M", "S1", 1000), drive("N", "S1", 1000), false},
        {"another size", drive("M", "S1", 1000), drive("M", "S1", 1001), false},
        {"no identification, same size", drive("", "", 1000), drive("", "", 1000), true},
        {"identification lost", drive("M", "S1", 1000), drive("", "", 1000), false},
        // A renamed image (or one reached through a loop device) is the same file.
        {"the same file by another name", file(2049, 77, 1000), file(2049, 77, 1000, "BLOCK DEVICE loop0"), true},
        {"a copy of the image", file(2049, 77, 1000), file(2049, 78, 1000), false},
        {"the same inode on another file system", file(2049, 77, 1000), file(2050, 77, 1000), false},
        {"the file grown", file(2049, 77, 1000), file(2049, 77, 2000), false},
        {"a file against a drive with its texts", file(2049, 77, 1000), drive("VIRTUAL DISK a.img", "VD0001", 1000), false},
        {"a drive against a file with its texts", drive("VIRTUAL DISK a.img", "VD0001", 1000), file(2049, 77, 1000), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disk::same_disk(c.recorded, c.now), c.same) << c.what;
        // The key of files kept per disk agrees with the comparison.
        if (c.same) {
            EXPECT_EQ(disk::identity_key(c.recorded), disk::identity_key(c.now)) << c.what;
        }
    }
    EXPECT_NE(disk::identity_key(file(2049, 77, 1000)), disk::identity_key(file(2049, 78, 1000)));
    EXPECT_NE(disk::identity_key(drive("M", "S1", 1000)), disk::identity_key(drive("M", "S1", 1001)));
    // The model's and serial's bytes run into each other only through the separator.
    EXPECT_NE(disk::identity_key(drive("AB", "C", 1)), disk::identity_key(drive("A", "BC", 1)));
}

TEST(DiskIdentity, RecordKeepsEveryFieldAndRefusesOtherBytes) {
    DiskIdentity full = file(0x10305, 0x123456789ull, 0xFFFFFFFFull, "");
    full.model = std::string(40, 'M');  // fills its field without a terminator
    full.serial = std::string(20, 'S');
    for (const DiskIdentity& id : {full, drive("WDC WD5000", "WD-123", 976773168), drive("", "", 1)}) {
        const disk::IdentityRecord r = disk::identity_record(id);
        DiskIdentity back;
        ASSERT_TRUE(disk::read_identity_record(r, &back));
        EXPECT_EQ(back.model, id.model);
        EXPECT_EQ(back.serial, id.serial);
        EXPECT_EQ(back.sectors, id.sectors);
        EXPECT_EQ(back.inFile, id.inFile);
        EXPECT_EQ(back.device, id.device);
        EXPECT_EQ(back.inode, id.inode);
        EXPECT_TRUE(disk::same_disk(back, id));
    }
    disk::IdentityRecord zero;
    std::memset(&zero, 0, sizeof zero);
    DiskIdentity out;
    EXPECT_FALSE(disk::read_identity_record(zero, &out));
}

TEST(DiskIdentity, MismatchNamesBoth) {
    const std::string text =
        disk::identity_mismatch(config::Catalogues{}, file(0x801, 77, 1000), drive("WDC WD5000", "WD-\x01", 2000));
    EXPECT_NE(text.find("it belongs to model \"VIRTUAL DISK a.img\", serial \"VD0001\", 1000 sectors, file "
                        "(device 8:1, inode 77); this disk is model \"WDC WD5000\", serial \"WD-?\", 2000 sectors"),
              std::string::npos)
        << text;
}

// The words come from the catalogue: UTF-8 for the terminal, the catalogue's own bytes
// where the text becomes an argument of another catalogue text (converted as a whole).
TEST(DiskIdentity, MismatchInTheCataloguesLanguage) {
    test_support::TestCatalogues catalogues;
    catalogues.settings.set(String("SetupLanguage"), String("ger"));
    catalogues.fonts.set(String("CodePage.ger"), String("850"));
    catalogues.messages.set(String("CLI.id.belongs"), String("geh\x94rt zu %s"));  // CP850 o umlaut
    catalogues.messages.set(String("CLI.id.where"), String("(Ger\x84t %s, Inode %s)"));
    catalogues.messages.set(String("CLI.id.thisdisk"), String("diese Platte ist %d"));  // does not fit: English
    const DiskIdentity recorded = file(0x801, 77, 1000), now = drive("WDC WD5000", "WD1", 2000);
    const std::string utf8 = disk::identity_mismatch(catalogues, recorded, now);
    EXPECT_NE(utf8.find("geh\xc3\xb6rt zu model \"VIRTUAL DISK a.img\""), std::string::npos) << utf8;
    EXPECT_NE(utf8.find("file (Ger\xc3\xa4t 8:1, Inode 77); this disk is model \"WDC WD5000\""), std::string::npos)
        << utf8;
    const std::string bytes = disk::identity_mismatch(catalogues, recorded, now, true);
    EXPECT_NE(bytes.find("geh\x94rt zu model"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("(Ger\x84t 8:1, Inode 77)"), std::string::npos) << bytes;
}

// An attached image is known by its file; the same file attached again, under another
// name, is the same disk, and a copy of it is not.
TEST(DiskIdentity, ImageOfTheTableByItsFile) {
    test_support::MachineGuard machine;
    disk::DiskTable disks;
    test_support::ScratchDir scratch("identity");
    ASSERT_TRUE(scratch.ok());
    const std::string a = scratch.file("a.img"), link = scratch.file("link.img"), copy = scratch.file("b.img");
    ASSERT_TRUE(test_support::attach_images(disks, {a}, 4096));
    const DiskIdentity first = disk::disk_identity(disks, disks.at(0));
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(first.inFile);
    EXPECT_EQ(first.device, uint64_t(st.st_dev));
    EXPECT_EQ(first.inode, uint64_t(st.st_ino));
    EXPECT_EQ(first.sectors, 4096u);
    EXPECT_EQ(first.file, a);
    EXPECT_EQ(first.model, "VIRTUAL DISK a.img");

    ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
    ASSERT_TRUE(test_support::attach_images(disks, {link}, 4096));
    EXPECT_TRUE(disk::same_disk(first, disk::disk_identity(disks, disks.at(0))));

    ASSERT_EQ(system(("cp " + a + " " + copy).c_str()), 0);
    ASSERT_TRUE(test_support::attach_images(disks, {copy}, 4096));
    EXPECT_FALSE(disk::same_disk(first, disk::disk_identity(disks, disks.at(0))));

    // A DiskInfo that is not the table's (a settings backup's) has no file behind it.
    const disk::DiskInfo kept = *disks.at(0);
    const DiskIdentity stored = disk::disk_identity(disks, &kept);
    EXPECT_FALSE(stored.inFile);
    EXPECT_EQ(stored.model, "VIRTUAL DISK b.img");
    EXPECT_FALSE(disk::disk_identity(disks, nullptr).inFile);
}

// A task's handle is the disk at its place in the table: its geometry, its file and its
// backend's writability, and reads and writes that reach that disk and no other.
TEST(DiskHandle, IsTheDiskAtItsPlace) {
    test_support::MachineGuard machine;
    disk::DiskTable disks;
    test_support::ScratchDir scratch("handle");
    ASSERT_TRUE(scratch.ok());
    const std::string a = scratch.file("a.img"), b = scratch.file("b.img");
    ASSERT_TRUE(test_support::attach_images(disks, {a, b}, 4096));
    // b again, now read-only, behind a.
    vpc::reset();
    disks.reset();
    std::string error;
    ASSERT_TRUE(vpc::attach_hard_disk(vpc::open_image(a, false, 0, &error)));
    ASSERT_TRUE(vpc::attach_hard_disk(vpc::open_image_read_only(b, &error))) << error;
    ASSERT_EQ(disks.enumerate(), 2);

    const struct {
        int index;
        bool present, writable;
        const char* file;
    } cases[] = {{0, true, true, "a.img"}, {1, true, false, "b.img"}, {2, false, false, ""}, {-1, false, false, ""}};
    for (const auto& c : cases) {
        const disk::DiskHandle h = disk::DiskHandle(disks, c.index);
        EXPECT_EQ(bool(h), c.present) << c.index;
        EXPECT_EQ(h.writable(), c.writable) << c.index;
        if (!c.present) {
            uint8_t sector[512];
            EXPECT_EQ(h.index(), -1);
            EXPECT_EQ(h.read(0, 1, sector), -1);
            EXPECT_EQ(h.backend(), nullptr);
            continue;
        }
        EXPECT_EQ(h.index(), c.index);
        EXPECT_EQ(h.info(), disks.at(c.index));
        EXPECT_EQ(h.backend(), vpc::hard_disk(c.index));
        EXPECT_EQ(h.identity().file, scratch.file(c.file));
        EXPECT_TRUE(disk::same_disk(h.identity(), disk::disk_identity(disks, disks.at(c.index))));
        EXPECT_EQ(h.total_sectors(), 4096u);
    }
    // A write through the first disk's handle lands on the first disk only.
    uint8_t mark[512] = {0x5A, 0xA5}, back[512] = {};
    const disk::DiskHandle first = disk::DiskHandle(disks, 0), second = disk::DiskHandle(disks, 1);
    ASSERT_EQ(first.write(7, 1, mark), 0);
    ASSERT_EQ(first.read(7, 1, back), 0);
    EXPECT_EQ(std::memcmp(back, mark, 512), 0);
    ASSERT_EQ(second.read(7, 1, back), 0);
    EXPECT_NE(std::memcmp(back, mark, 512), 0);
    EXPECT_NE(second.write(7, 1, mark), 0);
}

}  // namespace
