#include "disk/disks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "disk/bios.h"
#include "disk/demo_disk.h"
#include "disk/disks_test.h"
#include "platform/ata.h"
#include "platform/vpc.h"
#include "tests/support/machine.h"

namespace {

using disk::DiskInfo;
using disk_testing::DiskTest;
using disk_testing::run_disks;

// A real image whose drive reports chosen identification data (or none).
class ReportingDisk : public vpc::DiskBackend {
public:
    // A negative reported value means the drive offers no identification; any other value is the
    // sector count it claims, whatever the size of the image.
    ReportingDisk(std::unique_ptr<vpc::DiskBackend> inner, int64_t reported)
        : inner_(std::move(inner)), reported_(reported) {}
    uint64_t sector_count() const override { return inner_->sector_count(); }
    bool writable() const override { return inner_->writable(); }
    bool read(uint64_t lba, uint32_t count, void* buffer) override {
        return inner_->read(lba, count, buffer);
    }
    bool write(uint64_t lba, uint32_t count, const void* buffer) override {
        return inner_->write(lba, count, buffer);
    }
    std::string label() const override { return inner_->label(); }
    // Only the claimed size differs from the image. Sector access and sector_count still go to the
    // inner backend, so the BIOS total and the identification can be made to disagree.
    bool identify(uint16_t words[256]) const override {
        if (reported_ < 0) return false;
        vpc::build_identify(words, "REPORTING", "S", "F", uint64_t(reported_));
        return true;
    }

private:
    std::unique_ptr<vpc::DiskBackend> inner_;
    int64_t reported_;
};

TEST_F(DiskTest, TwoDisksWithAndWithoutExtensions) {
    attach_new_and_old(1000000, 20000000);
    ASSERT_EQ(disks_.enumerate(), 2);
    EXPECT_EQ(disks_.enumerate(), 2);  // built once
    DiskInfo* a = disks_.at(0);
    DiskInfo* b = disks_.at(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(disks_.at(2), nullptr);
    EXPECT_EQ(disks_.at(-1), nullptr);
    EXPECT_EQ(a->drive, 0x80);
    EXPECT_EQ(a->flags, disk::kExtended | disk::kHasIdentify);
    EXPECT_EQ(a->totalSectors(), 1000000u);
    EXPECT_EQ(a->heads, 16u);
    EXPECT_EQ(a->sectorsPerTrack, 63u);
    EXPECT_EQ(a->cylinders, 1000000u / 16 / 63);  // from the extended total
    // Without extensions: function 08h's view, capped at 1024 cylinders.
    EXPECT_EQ(b->drive, 0x81);
    EXPECT_EQ(b->flags & disk::kExtended, 0);
    EXPECT_EQ(b->cylinders, 1024u);
    EXPECT_EQ(b->heads, 255u);
    EXPECT_EQ(b->sectorsPerTrack, 63u);
    EXPECT_EQ(b->totalSectors(), uint64_t(disk::kChsLimit));

    struct Case {
        int disk;
        uint32_t lba, count;
        int32_t result;
    } cases[] = {
        {0, 5000, 1024, 0},                    // one extended transfer
        {0, 999999, 1, 0},                     // last sector
        {0, 999999, 2, 0x04},                  // past the end: sector not found
        {1, 16065, 255, 0},                    // cylinder 1, head 0, sector 1
        {1, 100, 256, -1},                     // more than AL can hold
        {1, disk::kChsLimit - 2, 1, 0},        // the last one the limit lets through
        {1, disk::kChsLimit - 1, 1, -1},       // reaches the limit
    };
    for (const Case& c : cases) {
        DiskInfo* d = disks_.at(c.disk);
        std::vector<uint8_t> out = pattern(c.count, uint8_t(c.lba));
        EXPECT_EQ(disk::disk_write(d, c.lba, c.count, out.data()), c.result) << c.lba;
        std::vector<uint8_t> in(out.size());
        EXPECT_EQ(disk::disk_read(d, c.lba, c.count, in.data()), c.result) << c.lba;
        if (c.result != 0) continue;
        EXPECT_EQ(in, out) << c.lba;
        std::string path = dir_ + (c.disk ? "/b.img" : "/a.img");
        EXPECT_EQ(file_bytes(path, uint64_t(c.lba) * 512, out.size()), out) << c.lba;
    }
    EXPECT_EQ(disk::disk_read(nullptr, 0, 1, nullptr), -1);
    EXPECT_EQ(vpc::allocated_blocks(), 1);  // only the packet buffer stays
}

TEST_F(DiskTest, CopyOnTheDiskBothWays) {
    attach_new_and_old(100000, 100000);
    ASSERT_EQ(disks_.enumerate(), 2);
    for (int i = 0; i < 2; ++i) {
        DiskInfo* d = disks_.at(i);
        std::vector<uint8_t> data = pattern(200, uint8_t(i + 1));
        ASSERT_EQ(disk::disk_write(d, 1000, 200, data.data()), 0);
        EXPECT_EQ(disk::disk_copy(d, 1000, 50000, 200), 0) << i;
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(disk::disk_read(d, 50000, 200, back.data()), 0);
        EXPECT_EQ(back, data) << i;
        EXPECT_EQ(disk::disk_copy(d, 1000, 99900, 200), 0x04) << i;  // destination past the end
    }
}

TEST_F(DiskTest, IdentificationGoesToTheDiskOfItsSize) {
    struct Case {
        int64_t reported;
        int owner;  // -1: neither
    } cases[] = {
        {2010000, 1}, {2020000, -1}, {1000000, 0}, {1010000, 0},
        {2016065, 1},  // the window starts exactly at the total
        {2016066, -1}, {1999999, -1}, {5, -1},
    };
    for (const Case& c : cases) {
        test_support::MachineGuard fresh;
        disks_.reset();  // a new machine: its disks are read anew
        vpc::attach_hard_disk(
            std::make_unique<ReportingDisk>(open(make_image("a.img", 1000000)), c.reported));
        vpc::attach_hard_disk(std::make_unique<ReportingDisk>(open(make_image("b.img", 2000000)), -1));
        ASSERT_EQ(disks_.enumerate(), 2);
        for (int i = 0; i < 2; ++i) {
            bool has = disks_.at(i)->flags & disk::kHasIdentify;
            EXPECT_EQ(has, c.owner == i) << c.reported << " disk " << i;
            char model[41];
            EXPECT_EQ(disk::disk_ident_text(disks_.at(i), disk::kIdentModel, model, 41),
                      has ? 40 : -1);
        }
    }
    // A single disk takes whatever comes, even a tiny count whose window wraps.
    test_support::MachineGuard fresh;
    disks_.reset();  // a new machine: its disks are read anew
    vpc::attach_hard_disk(std::make_unique<ReportingDisk>(open(make_image("a.img", 1000000)), 5));
    ASSERT_EQ(disks_.enumerate(), 1);
    EXPECT_TRUE(disks_.at(0)->flags & disk::kHasIdentify);
}

// A master at 1F0h that stays busy for a number of status reads before and after the
// command, the way a slow drive spins up.
class SlowDrive : public vpc::PortDevice {
public:
    // The arguments count busy answers from the status port, not time, which makes the poll limits
    // testable exactly.
    SlowDrive(int busy_before, int busy_after) : before_(busy_before), after_(busy_after) {
        vpc::build_identify(words_, "SLOW", "S", "F", 1000);
    }
    // The eight ports 1F0h to 1F7h: data at the first, device selection at 1F6h, status and
    // command at 1F7h.
    bool claims(uint16_t port) const override { return port >= 0x1F0 && port < 0x1F8; }
    uint8_t in8(uint16_t port) override {
        if (port != 0x1F7 || select_) return 0x00;  // no slave
        // Each phase uses up its own counter, so busy answers left over from before the command
        // don't count against the limit after it.
        int& left = commanded_ ? after_ : before_;
        if (left > 0) {
            --left;
            // Bit 80h is busy. The answers below lack it: 50h is ready, and 58h adds 08h, data
            // waiting to be read.
            return 0xD0;  // busy
        }
        return commanded_ ? 0x58 : 0x50;
    }
    uint16_t in16(uint16_t port) override {
        // The words are handed out once and in order; further reads get FFFFh, as from a port
        // nobody drives.
        return port == 0x1F0 && next_ < 256 ? words_[next_++] : 0xFFFF;
    }
    void out8(uint16_t port, uint8_t value) override {
        // Bit 4 of the device register chooses the slave, for which in8 answers 0.
        if (port == 0x1F6) select_ = (value >> 4) & 1;
        // ECh is IDENTIFY DEVICE. From here on in8 counts down after_ instead of before_.
        if (port == 0x1F7 && value == 0xEC) commanded_ = true;
    }

private:
    int before_, after_;
    bool select_ = false, commanded_ = false;
    int next_ = 0;
    uint16_t words_[256];
};

TEST_F(DiskTest, IdentifyWaitsForABusyDriveUpToItsPollLimits) {
    // The status read that finds the device, then up to 10,000 polls before the command
    // and up to 1,000,000 after it.
    struct Case {
        int before, after;
        bool identified;
    } cases[] = {
        {0, 0, true},          {10000, 0, true},  {10001, 0, false},
        {0, 999999, true},     {0, 1000000, false},
    };
    for (const Case& c : cases) {
        SlowDrive drive(c.before, c.after);
        test_support::MachineGuard fresh;  // goes first: the machine lets go of the drive
        disks_.reset();  // a new machine: its disks are read anew
        vpc::attach_port_device(&drive);  // in front of the machine's own controller
        attach("a.img", 1000);
        ASSERT_EQ(disks_.enumerate(), 1);
        EXPECT_EQ(bool(disks_.at(0)->flags & disk::kHasIdentify), c.identified)
            << "busy " << c.before << " before, " << c.after << " after";
    }
}

TEST_F(DiskTest, ControllersAnswerIdentifyDeviceByPosition) {
    // Above one cylinder of 255 x 63: smaller totals have an empty window.
    attach("a.img", 20000);
    attach("b.img", 40000);
    const std::string big = make_image("c.img", (1ull << 28) + 5);  // beyond 28 bits
    vpc::attach_hard_disk(open(big));
    // Disk 2: controller 170h, master. Its slave and the next controllers are empty.
    vpc::port_out8(0x176, 0x10);
    EXPECT_EQ(vpc::port_in8(0x177), 0x00);
    EXPECT_EQ(vpc::port_in8(0x1EF), 0xFF);
    vpc::port_out8(0x176, 0x00);
    EXPECT_NE(vpc::port_in8(0x177) & 0x40, 0);
    vpc::port_out8(0x177, 0xEC);
    EXPECT_EQ(vpc::port_in8(0x177) & 0x89, 0x08);
    uint16_t w[256];
    for (uint16_t& x : w) x = vpc::port_in16(0x170);
    EXPECT_EQ(vpc::port_in8(0x177) & 0x08, 0);  // all read
    EXPECT_EQ(w[60] | uint32_t(w[61]) << 16, 0x0FFFFFFFu);
    uint64_t full = 0;
    for (int i = 0; i < 4; ++i) full |= uint64_t(w[100 + i]) << (16 * i);
    EXPECT_EQ(full, (1ull << 28) + 5);
    uint8_t sum = 0;
    for (uint16_t x : w) sum = uint8_t(sum + (x & 0xFF) + (x >> 8));
    EXPECT_EQ(sum, 0);
    vpc::port_out8(0x177, 0x20);  // not a command this controller knows: aborted
    EXPECT_EQ(vpc::port_in8(0x177) & 0x09, 0x01);

    ASSERT_EQ(disks_.enumerate(), 3);
    char model[41], serial[21], again[21];
    ASSERT_EQ(disk::disk_ident_text(disks_.at(1), disk::kIdentModel, model, sizeof model), 40);
    EXPECT_STREQ(model, "VIRTUAL DISK b.img                      ");
    ASSERT_EQ(disk::disk_ident_text(disks_.at(1), disk::kIdentSerial, serial, 21), 20);
    ASSERT_EQ(disk::disk_ident_text(disks_.at(0), disk::kIdentSerial, again, 21), 20);
    EXPECT_STRNE(serial, again);
    // The same image gives the same serial next time.
    test_support::MachineGuard fresh;
    disks_.reset();  // a new machine: its disks are read anew
    vpc::attach_hard_disk(open(dir_ + "/b.img"));
    ASSERT_EQ(disks_.enumerate(), 1);
    ASSERT_EQ(disk::disk_ident_text(disks_.at(0), disk::kIdentSerial, again, 21), 20);
    EXPECT_STREQ(serial, again);
}

TEST_F(DiskTest, IdentTextSizes) {
    attach("a.img", 1000);
    ASSERT_EQ(disks_.enumerate(), 1);
    DiskInfo* d = disks_.at(0);
    struct Case {
        int kind;
        size_t size;
        int copied;
        bool nul;
    } cases[] = {
        {disk::kIdentSerial, 50, 20, true},  {disk::kIdentSerial, 20, 20, false},
        {disk::kIdentSerial, 7, 6, true},    {disk::kIdentModel, 41, 40, true},
        {disk::kIdentFirmware, 8, 8, false}, {disk::kIdentVendor, 100, 64, true},
        {disk::kIdentModel, 0, 0, false},    {0, 50, -1, false},
        {5, 50, -1, false},
    };
    for (const Case& c : cases) {
        char buf[128];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(disk::disk_ident_text(d, c.kind, buf, c.size), c.copied) << c.kind << "/" << c.size;
        if (c.copied < 0) continue;
        EXPECT_EQ(buf[c.copied], c.nul ? '\0' : '#') << c.kind << "/" << c.size;
    }
    char buf[9];
    ASSERT_EQ(disk::disk_ident_text(d, disk::kIdentFirmware, buf, 9), 8);
    EXPECT_STREQ(buf, "1.0     ");
    EXPECT_EQ(disk::disk_ident_text(nullptr, 1, buf, 9), -1);
    std::memset(d->identify, 0, sizeof d->identify);
    d->flags = uint8_t(d->flags & ~disk::kHasIdentify);
    EXPECT_EQ(disk::disk_ident_text(d, 1, buf, 9), -1);
}

TEST_F(DiskTest, DisketteReadsWritesAndRetries) {
    uint8_t sector[512] = {};
    attach("a.img", 1000);
    ASSERT_EQ(disks_.enumerate(), 1);
    EXPECT_EQ(disk::floppy_read(disks_.floppy(), 0, 1, sector), -1);
    EXPECT_EQ(disk::floppy_write(disks_.floppy(), 0, 1, sector), -1);

    struct Case {
        const char* faults;
        int read, write;
    } cases[] = {
        {"", 0, 0},
        {"00:r:18:10:2", 0, 0},         // two failures, the third attempt succeeds
        {"00:r:18:10:3", -2, 0},        // three failures
        {"00:rw:18:10:3", 0, -2},       // writes use them up
        {"00:w:*:03", 0, -2},
        {"80:rw:*:10", 0, 0},           // another drive
    };
    for (const Case& c : cases) {
        test_support::MachineGuard fresh;
        disks_.reset();  // a new machine: its disks are read anew
        faults_.set(c.faults);
        std::string f = make_image("f.img", 2880);
        disk::DiskSetup setup;
        setup.disks = {make_image("a.img", 1000)};
        setup.floppy = f;
        std::string err;
        ASSERT_TRUE(disk::attach_disks(config::Catalogues{}, setup, &err)) << err;
        ASSERT_EQ(disks_.enumerate(), 1);
        disk::FloppyGeometry g = disks_.floppy();
        EXPECT_TRUE(g.present);
        EXPECT_EQ(g.cylinders, 80u);
        EXPECT_EQ(g.heads, 2u);
        EXPECT_EQ(g.sectors, 18u);
        // Sectors 17-19 cross from head 0 to head 1.
        std::vector<uint8_t> out = pattern(3, 9), in(3 * 512);
        EXPECT_EQ(disk::floppy_write(g, 17, 3, out.data()), c.write) << c.faults;
        if (c.write == 0) {
            EXPECT_EQ(file_bytes(f, 17 * 512, out.size()), out) << c.faults;
            EXPECT_EQ(disk::floppy_read(g, 17, 3, in.data()), c.read) << c.faults;
            if (c.read == 0) {
                EXPECT_EQ(in, out) << c.faults;
            }
        } else {
            EXPECT_EQ(disk::floppy_read(g, 17, 3, in.data()), c.read) << c.faults;
        }
    }
}

TEST_F(DiskTest, InjectedFaultsOnHardDisks) {
    faults_.set("80:r:63:04,80:w:100-199:cc,81:rw:*:aa");
    disk::DiskSetup setup;
    setup.disks = {make_image("a.img", 1000), make_image("b.img", 1000)};
    std::string err;
    ASSERT_TRUE(disk::attach_disks(config::Catalogues{}, setup, &err)) << err;
    ASSERT_EQ(disks_.enumerate(), 2);
    std::vector<uint8_t> buf(512 * 10);
    DiskInfo* a = disks_.at(0);
    EXPECT_EQ(disk::disk_read(a, 60, 4, buf.data()), 0x04);  // covers 63
    EXPECT_EQ(disk::disk_read(a, 64, 4, buf.data()), 0);
    EXPECT_EQ(disk::disk_write(a, 63, 1, buf.data()), 0);
    EXPECT_EQ(disk::disk_write(a, 195, 10, buf.data()), 0xCC);
    EXPECT_EQ(disk::disk_write(a, 200, 10, buf.data()), 0);
    EXPECT_EQ(disk::disk_read(disks_.at(1), 0, 1, buf.data()), 0xAA);

    const char* bad[] = {"80:r:63", "80:x:63:04", "88:r:1:04", "80:r:9-3:04", "80:r:1:00",
                         "80:r:1:100", "zz:r:1:04", "80:r:1:04:many", "80:r:-1:04"};
    for (const char* spec : bad) {
        test_support::MachineGuard fresh;
        disks_.reset();  // a new machine: its disks are read anew
        faults_.set(spec);
        EXPECT_FALSE(disk::attach_disks(config::Catalogues{}, setup, &err)) << spec;
        EXPECT_NE(err.find("VAREK_FAULTS"), std::string::npos) << err;
        EXPECT_EQ(vpc::hard_disk_count(), 0) << spec;
    }
}

TEST_F(DiskTest, ReadOnlyImageIsWriteProtected) {
    std::string path = make_image("ro.img", 1000);
    disk::DiskSetup setup;
    setup.disks = {path + ":ro"};
    std::string err;
    ASSERT_TRUE(disk::attach_disks(config::Catalogues{}, setup, &err)) << err;
    ASSERT_EQ(disks_.enumerate(), 1);
    std::vector<uint8_t> out = pattern(1, 1), in(512);
    EXPECT_EQ(disk::disk_write(disks_.at(0), 5, 1, out.data()), 0x03);
    EXPECT_EQ(disk::disk_read(disks_.at(0), 5, 1, in.data()), 0);
    EXPECT_EQ(in, std::vector<uint8_t>(512, 0));
    EXPECT_EQ(file_bytes(path, 5 * 512, 512), std::vector<uint8_t>(512, 0));
}

TEST_F(DiskTest, RefusalsNameTheDeviceAndAttachNothing) {
    const std::string a = make_image("a.img", 1000), fifo = dir_ + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string odd = make_image("odd.img", 2000);
    std::vector<std::string> nine(9, a);
    for (int i = 0; i < 9; ++i) nine[size_t(i)] = make_image("n" + std::to_string(i), 10);
    struct Case {
        std::vector<std::string> disks;
        std::string floppy;
        uint32_t c, h, s;
        const char* expect;
    } cases[] = {
        {{dir_ + "/missing.img"}, "", 0, 0, 0, "missing.img: No such file"},
        {{dir_}, "", 0, 0, 0, "not a block device or a regular file"},
        {{fifo}, "", 0, 0, 0, "pipe: not a block device or a regular file"},
        {{a, a}, "", 0, 0, 0, "named twice"},
        {{a}, a, 0, 0, 0, "is also disk 0"},
        {{a}, odd, 0, 0, 0, "odd.img: 1024000 bytes is not a diskette size"},
        {{a}, "", 1025, 16, 63, "--geometry 1025/16/63"},
        {{a}, "", 10, 0, 63, "--geometry 10/0/63"},
        {{a}, "", 10, 16, 64, "--geometry 10/16/64"},
        {{a}, "", 2, 16, 63, "a.img: --geometry addresses 2016 sectors, the disk has 1000"},
        {nine, "", 0, 0, 0, "at most 8 hard disks"},
    };
    for (const Case& c : cases) {
        test_support::MachineGuard fresh;
        disks_.reset();  // a new machine: its disks are read anew
        disk::DiskSetup setup;
        setup.disks = c.disks;
        setup.floppy = c.floppy;
        setup.cylinders = c.c;
        setup.heads = c.h;
        setup.sectors = c.s;
        std::string err;
        EXPECT_FALSE(disk::attach_disks(config::Catalogues{}, setup, &err)) << c.expect;
        EXPECT_NE(err.find(c.expect), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
        EXPECT_EQ(vpc::hard_disk_count(), 0) << c.expect;
        EXPECT_EQ(vpc::floppy_disk(), nullptr) << c.expect;
    }
}

TEST_F(DiskTest, GeometryAndNoEddEmulateAnOlderDisk) {
    disk::DiskSetup setup;
    setup.disks = {make_image("a.img", 200000)};
    setup.cylinders = 100;
    setup.heads = 16;
    setup.sectors = 63;
    setup.no_edd = true;
    std::string err;
    ASSERT_TRUE(disk::attach_disks(config::Catalogues{}, setup, &err)) << err;
    ASSERT_EQ(disks_.enumerate(), 1);
    DiskInfo* d = disks_.at(0);
    EXPECT_EQ(d->cylinders, 100u);
    EXPECT_EQ(d->heads, 16u);
    EXPECT_EQ(d->sectorsPerTrack, 63u);
    EXPECT_EQ(d->totalSectors(), 100u * 16 * 63);
    EXPECT_EQ(d->flags & disk::kExtended, 0);
    std::vector<uint8_t> out = pattern(2, 3), in(1024);
    // 1007 and 1008: last sector of cylinder 0, first of cylinder 1.
    ASSERT_EQ(disk::disk_write(d, 1007, 2, out.data()), 0);
    EXPECT_EQ(file_bytes(dir_ + "/a.img", 1007 * 512, 1024), out);
    EXPECT_EQ(disk::disk_read(d, 100 * 16 * 63, 1, in.data()), 0x04);  // beyond cylinder 99
}

TEST_F(DiskTest, DemoDiskIsMadeOnceAndKept) {
    std::string err;
    bool attached = attach_demo_disk(&err);
    struct stat st;
    int made = ::stat(scratch_.file("demo.img").c_str(), &st);
    std::vector<uint8_t> marker = pattern(1, 42);
    if (attached && disks_.enumerate() == 1) {
        EXPECT_EQ(disk::disk_write(disks_.at(0), 100000, 1, marker.data()), 0);
    }
    test_support::MachineGuard fresh;
    disks_.reset();  // a new machine: its disks are read anew
    bool again = attach_demo_disk(&err);
    ASSERT_TRUE(attached) << err;
    ASSERT_TRUE(again) << err;
    ASSERT_EQ(made, 0);
    EXPECT_EQ(uint64_t(st.st_size), disk::kDemoSectors * 512);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 1u << 20);  // sparse
    ASSERT_EQ(disks_.enumerate(), 1);
    std::vector<uint8_t> back(512);
    ASSERT_EQ(disk::disk_read(disks_.at(0), 100000, 1, back.data()), 0);
    EXPECT_EQ(back, marker);  // the second start kept what the first wrote
}

TEST_F(DiskTest, DisksCommandListsTheTable) {
    attach_listed_disks();
    int status = -1;
    std::string text = run_disks(disks_, {"disks"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("0     80h        520   128      63    4194304     2048 yes  VIRTUAL DISK a.img"),
              std::string::npos) << text;
    EXPECT_NE(text.find("1     81h "), std::string::npos) << text;
    EXPECT_NE(text.find("A:    00h         80     2      18       2880"), std::string::npos) << text;

    std::string json = run_disks(disks_, {"disks", "--json"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(json.find("{\"index\": 0, \"bios\": 128, \"cylinders\": 520, \"heads\": 128, "
                        "\"sectors\": 63, \"total\": 4194304, \"edd\": true, "
                        "\"model\": \"VIRTUAL DISK a.img\", \"serial\": \"VD"),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"model\": \"VIRTUAL DISK q\\\"b\\\\.img\""), std::string::npos) << json;
    // Each disk's identity: its file's device and inode.
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/a.img").c_str(), &st), 0);
    EXPECT_NE(json.find("\"file_device\": " + std::to_string(st.st_dev) + ", \"file_inode\": " + std::to_string(st.st_ino) + "}"),
              std::string::npos) << json;
    EXPECT_NE(text.find("identity "), std::string::npos) << text;
    EXPECT_NE(json.find("{\"index\": null, \"bios\": 0, \"cylinders\": 80, \"heads\": 2, "
                        "\"sectors\": 18, \"total\": 2880, \"edd\": false, \"model\": null, "
                        "\"serial\": null, \"firmware\": null}"),
              std::string::npos) << json;

    for (const char* bad : {"--jsn", "extra"}) {
        std::string out = run_disks(disks_, {"disks", bad}, &status);
        EXPECT_EQ(status, 2) << bad;
        EXPECT_NE(out.find(bad), std::string::npos) << out;
    }
}

}  // namespace
