// Block devices as disks, on loop devices made for the test over scratch images.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk/disks.h"
#include "disk/identity.h"
#include "disk/machine_setup.h"
#include "platform/vpc.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

// A tool's output and errors together, without the last line ends; *status its exit status.
std::string run(const std::vector<std::string>& argv, int* status, const std::string& input = "") {
    test_support::RunOptions options;
    options.input = input;
    const test_support::RunResult r = test_support::run_program(argv, options);
    *status = r.status;
    std::string out = r.both();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The loop device over the image and where its partition is mounted: taken down at the end.
struct LoopDevice {
    std::string device, mounted;
    LoopDevice() = default;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    ~LoopDevice() {
        int status;
        if (!mounted.empty()) run({"umount", mounted}, &status);
        if (!device.empty()) run({"losetup", "-d", device}, &status);
    }
};

class BlockDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        image_ = scratch_.file("disk.img");
        ASSERT_TRUE(test_support::make_sparse(image_, 64 << 20));
        // One partition from 1 MiB on, so that mounting it makes the whole device busy.
        int status;
        std::string out = run({"sfdisk", "-q", image_}, &status, "start=2048, type=83\n");
        if (status != 0) GTEST_SKIP() << "sfdisk failed: " << out;
        const test_support::RunResult loop = test_support::run_program({"losetup", "-f", "-P", "--show", image_});
        const std::string device = loop.out.substr(0, loop.out.find('\n'));
        if (loop.status != 0 || device.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "no loop device here: " << loop.both();
        loop_.device = device_ = device;
    }
    // Destroyed in reverse: the machine lets go of the device, the device goes, then the
    // scratch directory.
    test_support::ScratchDir scratch_{"blockdev_test"};
    LoopDevice loop_;
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
    std::string dir_, image_, device_;
};

TEST_F(BlockDeviceTest, AttachedExclusivelyWithItsSizeAndIdentification) {
    disk::DiskSetup setup;
    setup.disks = {device_};
    std::string err;
    ASSERT_TRUE(disk::attach_disks(config::Catalogues{}, setup, &err)) << err;
    ASSERT_EQ(disks_.enumerate(), 1);
    disk::DiskInfo* d = disks_.at(0);
    EXPECT_EQ(d->totalSectors(), uint64_t(64 << 20) / 512);
    char model[41];
    ASSERT_EQ(disk::disk_ident_text(d, disk::kIdentModel, model, sizeof model), 40);
    std::string name = device_.substr(5);  // loopN
    EXPECT_EQ(std::string(model).find("BLOCK DEVICE " + name), 0u) << model;
    // Its identity is the image's behind it, whichever name reaches the bytes.
    const disk::DiskIdentity id = disk::disk_identity(disks_, d);
    struct stat st;
    ASSERT_EQ(stat(image_.c_str(), &st), 0);
    EXPECT_TRUE(id.inFile);
    EXPECT_EQ(id.device, uint64_t(st.st_dev));
    EXPECT_EQ(id.inode, uint64_t(st.st_ino));
    EXPECT_EQ(id.file, image_);

    std::vector<uint8_t> out(512), back(512);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i ^ 0xA5);
    ASSERT_EQ(disk::disk_write(d, 3, 1, out.data()), 0);
    ASSERT_EQ(disk::disk_read(d, 3, 1, back.data()), 0);
    EXPECT_EQ(back, out);

    // Held exclusively: a second user is turned away.
    std::string second;
    EXPECT_EQ(vpc::open_block_device(device_, false, &second), nullptr);
    EXPECT_NE(second.find(device_ + ": refused: it is in use by another program"),
              std::string::npos) << second;

    vpc::reset();  // closes and flushes the device
    const test_support::Bytes image = test_support::read_file(image_);
    ASSERT_GE(image.size(), 4u * 512);
    EXPECT_EQ(test_support::Bytes(image.begin() + 3 * 512, image.begin() + 4 * 512), out);
}

TEST_F(BlockDeviceTest, ReadOnlyAnswersWriteProtect) {
    disk::DiskSetup setup;
    setup.disks = {device_ + ":ro"};
    std::string err;
    ASSERT_TRUE(disk::attach_disks(config::Catalogues{}, setup, &err)) << err;
    ASSERT_EQ(disks_.enumerate(), 1);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(disk::disk_read(disks_.at(0), 0, 1, buf.data()), 0);
    EXPECT_EQ(buf[510], 0x55);  // the table sfdisk wrote
    EXPECT_EQ(disk::disk_write(disks_.at(0), 0, 1, buf.data()), 0x03);
}

TEST_F(BlockDeviceTest, RefusedWhileMounted) {
    // The partition where the kernel scans loop devices for them, else the whole device.
    std::string part = device_ + "p1", expect, german;
    const std::string point = dir_ + "/mnt";
    int status;
    const std::string name = device_.substr(5);
    const std::string sys = "/sys/block/" + name + "/" + name + "p1/dev";
    for (int i = 0; i < 10 && access(sys.c_str(), F_OK) != 0; ++i) usleep(50000);
    if (access(sys.c_str(), F_OK) == 0) {
        expect = "its partition " + name + "p1 is mounted on ";
        german = "abgelehnt: ihre Partition " + name + "p1 ist auf " + point + " eingehängt";
        if (access(part.c_str(), F_OK) != 0) {
            // No device manager here: make the node ourselves.
            std::string number = test_support::read_text(sys);
            while (!number.empty() && number.back() == '\n') number.pop_back();
            part = dir_ + "/p1";
            std::string out = run({"mknod", part, "b", number.substr(0, number.find(':')),
                                   number.substr(number.find(':') + 1)},
                                  &status);
            if (status != 0) GTEST_SKIP() << "cannot make a node for " << sys << ": " << out;
        }
    } else {
        part = device_;
        expect = "it is mounted on ";
        german = "abgelehnt: sie ist auf " + point + " eingehängt";
    }
    std::string out = run({"mkfs.ext2", "-q", "-F", part}, &status);
    if (status != 0) GTEST_SKIP() << "mkfs.ext2 failed: " << out;
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    out = run({"mount", part, point}, &status);
    if (status != 0) GTEST_SKIP() << "cannot mount here: " << out;
    loop_.mounted = point;

    disk::DiskSetup setup;
    setup.disks = {device_};
    std::string err;
    EXPECT_FALSE(disk::attach_disks(config::Catalogues{}, setup, &err));
    EXPECT_EQ(err, device_ + ": refused: " + expect + point);
    EXPECT_EQ(vpc::hard_disk_count(), 0);

    // Only to look at it, as partitioning tools list a mounted disk: read-only, shared.
    setup.look_only = true;
    ASSERT_TRUE(disk::attach_disks(config::Catalogues{}, setup, &err)) << err;
    disks_.enumerate();
    disk::DiskInfo* d = disks_.at(0);
    ASSERT_NE(d, nullptr);
    uint8_t sector[512];
    EXPECT_EQ(disk::disk_read(d, 0, 1, sector), 0);
    EXPECT_EQ(disk::disk_write(d, 0, 1, sector), 3) << "write-protected";

    // The program: the commands that only show work on it, one that writes is refused.
    const std::string prog = scratch_.subdir("prog");
    ASSERT_TRUE(test_support::copy_program_files(prog, {"message.*", "fonts.ini", "fsc.ini", "setup.ini"}));
    // The table's sector: the mounted file system writes its own blocks (its superblock's
    // times) whenever the kernel flushes them, but never the first 1024 bytes.
    auto table_sector = [this] {
        test_support::Bytes all = test_support::read_file(image_);
        all.resize(512);
        return all;
    };
    const test_support::Bytes before = table_sector();
    for (const char* look : {"status", "ptable", "ptable --json", "ptable --mbr", "disks"}) {
        std::vector<std::string> args = {"--dir", prog, "--disk", device_};
        test_support::append_words(args, look);
        const test_support::RunResult r = test_support::run_setup(args);
        EXPECT_EQ(r.status, 0) << look << "\n" << r.both();
    }
    const test_support::RunResult write =
        test_support::run_setup({"--dir", prog, "--disk", device_, "part", "type", "0", "b", "--yes"});
    EXPECT_EQ(write.status, 1);
    EXPECT_NE(write.err.find("refused: " + expect + point), std::string::npos) << write.err;
    // In the language of the settings.
    ASSERT_TRUE(test_support::write_text(prog + "/setup.ini",
                                         test_support::read_text(prog + "/setup.ini") + "SetupLanguage = ger\n"));
    const test_support::RunResult german_write =
        test_support::run_setup({"--dir", prog, "--disk", device_, "part", "type", "0", "b", "--yes"});
    EXPECT_EQ(german_write.status, 1);
    EXPECT_EQ(german_write.err, "setup: " + device_ + ": " + german + "\n");
    EXPECT_EQ(table_sector(), before);
}

}  // namespace
