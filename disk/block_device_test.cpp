// Block devices as disks, on loop devices made for the test over scratch images.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disk/disks.h"
#include "disk/machine_setup.h"
#include "platform/vpc.h"
#include "disk/dos.h"

namespace {

std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char line[512];
    while (fgets(line, sizeof line, p)) out += line;
    *status = pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class BlockDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        vpc::reset();
        disk::disks_reset();
        dos::detect_host();
        if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        char tmpl[] = "/tmp/blockdev_testXXXXXX";
        dir_ = mkdtemp(tmpl);
        image_ = dir_ + "/disk.img";
        int fd = ::open(image_.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ::close(fd);
        // One partition from 1 MiB on, so that mounting it makes the whole device busy.
        int status;
        std::string out = run("echo 'start=2048, type=83' | sfdisk -q '" + image_ + "'", &status);
        if (status != 0) GTEST_SKIP() << "sfdisk failed: " << out;
        device_ = run("losetup -f -P --show '" + image_ + "'", &status);
        if (status != 0 || device_.rfind("/dev/loop", 0) != 0) {
            device_.clear();
            GTEST_SKIP() << "no loop device here: " << device_;
        }
    }
    void TearDown() override {
        vpc::reset();
        disk::disks_reset();
        int status;
        if (!mounted_.empty()) run("umount '" + mounted_ + "'", &status);
        if (!device_.empty()) run("losetup -d " + device_, &status);
        if (!dir_.empty()) run("rm -rf '" + dir_ + "'", &status);
    }
    std::string dir_, image_, device_, mounted_;
};

TEST_F(BlockDeviceTest, AttachedExclusivelyWithItsSizeAndIdentification) {
    disk::DiskSetup setup;
    setup.disks = {device_};
    std::string err;
    ASSERT_TRUE(disk::attach_disks(setup, &err)) << err;
    ASSERT_EQ(disk::enumerate_disks(), 1);
    disk::DiskInfo* d = disk::disk_at(0);
    EXPECT_EQ(d->totalSectors(), uint64_t(64 << 20) / 512);
    char model[41];
    ASSERT_EQ(disk::disk_ident_text(d, disk::kIdentModel, model, sizeof model), 40);
    std::string name = device_.substr(5);  // loopN
    EXPECT_EQ(std::string(model).find("BLOCK DEVICE " + name), 0u) << model;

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
    int fd = ::open(image_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pread(fd, back.data(), 512, 3 * 512), 512);
    ::close(fd);
    EXPECT_EQ(back, out);
}

TEST_F(BlockDeviceTest, ReadOnlyAnswersWriteProtect) {
    disk::DiskSetup setup;
    setup.disks = {device_ + ":ro"};
    std::string err;
    ASSERT_TRUE(disk::attach_disks(setup, &err)) << err;
    ASSERT_EQ(disk::enumerate_disks(), 1);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(disk::disk_read(disk::disk_at(0), 0, 1, buf.data()), 0);
    EXPECT_EQ(buf[510], 0x55);  // the table sfdisk wrote
    EXPECT_EQ(disk::disk_write(disk::disk_at(0), 0, 1, buf.data()), 0x03);
}

TEST_F(BlockDeviceTest, RefusedWhileMounted) {
    // The partition where the kernel scans loop devices for them, else the whole device.
    std::string part = device_ + "p1", expect;
    int status;
    const std::string name = device_.substr(5);
    const std::string sys = "/sys/block/" + name + "/" + name + "p1/dev";
    for (int i = 0; i < 10 && access(sys.c_str(), F_OK) != 0; ++i) usleep(50000);
    if (access(sys.c_str(), F_OK) == 0) {
        expect = "its partition " + name + "p1 is mounted on ";
        if (access(part.c_str(), F_OK) != 0) {
            // No device manager here: make the node ourselves.
            std::string number = run("cat " + sys, &status);
            part = dir_ + "/p1";
            std::string out = run("mknod '" + part + "' b " +
                                      number.substr(0, number.find(':')) + " " +
                                      number.substr(number.find(':') + 1),
                                  &status);
            if (status != 0) GTEST_SKIP() << "cannot make a node for " << sys << ": " << out;
        }
    } else {
        part = device_;
        expect = "it is mounted on ";
    }
    std::string out = run("mkfs.ext2 -q -F " + part, &status);
    if (status != 0) GTEST_SKIP() << "mkfs.ext2 failed: " << out;
    const std::string point = dir_ + "/mnt";
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    out = run("mount " + part + " '" + point + "'", &status);
    if (status != 0) GTEST_SKIP() << "cannot mount here: " << out;
    mounted_ = point;

    disk::DiskSetup setup;
    setup.disks = {device_};
    std::string err;
    EXPECT_FALSE(disk::attach_disks(setup, &err));
    EXPECT_EQ(err, device_ + ": refused: " + expect + point);
    EXPECT_EQ(vpc::hard_disk_count(), 0);
}

}  // namespace
