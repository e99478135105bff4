// Track copies belong to the disk they were made of: a copy brought from another program
// directory, the copy of a clone's original and a settings backup of another disk never
// put another disk's sectors back, and a removal keeps the copy it used.
#include "tests/support/machine.h"
#include "tests/support/program_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "config/sha256.h"

namespace {

using namespace install_testing;

class DiskCopies : public InstallProgram {
protected:
    // setup with this program directory and these disks (in the scratch directory).
    std::string run(const std::string& prog, const std::vector<std::string>& disks, const std::string& args,
                    int* status) {
        std::vector<std::string> argv = {"--dir", prog};
        for (const std::string& d : disks) argv.insert(argv.end(), {"--disk", d});
        argv.insert(argv.end(), {"--geometry", "300/16/63"});
        for (const std::string& w : words(args)) argv.push_back(w);
        return setup_with(argv, status);
    }
    // The SHA-256 of the first 2048 sectors of an image.
    std::string first_sectors(const std::string& name) const {
        std::vector<char> data(2048 * 512, 0);
        std::ifstream in(dir_.file(name), std::ios::binary);
        in.read(data.data(), std::streamsize(data.size()));
        uint8_t digest[32];
        sha256(data.data(), data.size(), digest);
        char hex[65];
        sha256_hex(digest, hex);
        return hex;
    }
    // A second disk: the first one's copy with other hidden sectors.
    void make_other(const std::string& name) {
        clone(name);
        std::vector<uint8_t> track(size_t(kSpt - 1) * 512);
        for (size_t i = 0; i < track.size(); ++i) track[i] = uint8_t(0xE0 ^ i);
        std::fstream out(dir_.file(name), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(512);
        out.write(reinterpret_cast<const char*>(track.data()), std::streamsize(track.size()));
        ASSERT_TRUE(out.good());
    }
    // cp hd.img NAME
    void clone(const std::string& name) {
        test_support::RunOptions here;
        here.cwd = dir_.path();
        const test_support::RunResult r = test_support::run_program({"cp", "--sparse=always", disk(), dir_.file(name)}, here);
        ASSERT_EQ(r.status, 0) << r.both();
    }
    std::string second_program_directory() {
        const std::string prog = dir_.subdir("prog2");
        EXPECT_TRUE(test_support::copy_program_files(prog, {"*.arh", "*.fnt", "message.*", "fonts.ini", "fsc.ini",
                                                            "varek.sha256", "setup.ini"}));
        return prog;
    }
};

TEST_F(DiskCopies, CopyFromAnotherInstallationIsRefusedNamingBothDisks) {
    make_disk();
    make_other("other.img");
    const std::string prog2 = second_program_directory();
    int status;
    std::string out = run(prog_, {"hd.img"}, "install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(prog2, {"other.img"}, "install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    // The other installation's copy and check data in place of this one's.
    for (const char* f : {"hdft00.bin", "hdft00.sum"})
        ASSERT_TRUE(test_support::write_file(prog_ + "/" + f, slurp(prog2 + "/" + f)));
    const std::string installed = first_sectors("hd.img");

    out = run(prog_, {"hd.img"}, "remove --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("another disk"), std::string::npos) << out;
    EXPECT_NE(out.find("it belongs to model \"VIRTUAL DISK other.img\""), std::string::npos) << out;
    EXPECT_NE(out.find("this disk is model \"VIRTUAL DISK hd.img\""), std::string::npos) << out;
    EXPECT_EQ(out.find("has been restored"), std::string::npos) << out;
    EXPECT_EQ(first_sectors("hd.img"), installed);
}

TEST_F(DiskCopies, RemovalFromACloneLeavesTheOriginalItsWayBack) {
    make_disk();
    const std::string original = first_sectors("hd.img");
    int status;
    std::string out = run(prog_, {"hd.img"}, "install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    clone("b.img");
    const std::string installed = first_sectors("b.img");

    // The clone carries the original's installation number, but not its identity.
    out = run(prog_, {"b.img"}, "remove --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("this disk is model \"VIRTUAL DISK b.img\""), std::string::npos) << out;
    EXPECT_EQ(first_sectors("b.img"), installed);

    out = run(prog_, {"hd.img"}, "remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("kept as hdold00.bin"), std::string::npos) << out;
    EXPECT_EQ(first_sectors("hd.img"), original);
    out = run(prog_, {"hd.img"}, "status", &status);
    EXPECT_NE(out.find("kept copy of this disk: hdold00.bin (track 0)"), std::string::npos) << out;
    out = run(prog_, {"b.img"}, "status", &status);
    EXPECT_EQ(out.find("hdold00.bin"), std::string::npos) << "not the clone's copy\n" << out;

    // The kept copy still puts the clone back, when the user names it.
    out = run(prog_, {"b.img"}, "remove --yes --method file " + prog_ + "/hdold00.bin", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(first_sectors("b.img"), original);

    // A second installation and removal on the original work as the first.
    out = run(prog_, {"hd.img"}, "install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(prog_, {"hd.img"}, "remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(first_sectors("hd.img"), original);
}

TEST_F(DiskCopies, BackupRestoredOntoAnotherDiskMakesThatDisksOwnCopy) {
    make_disk();
    make_other("other.img");
    const std::string original0 = first_sectors("hd.img"), original1 = first_sectors("other.img");
    const std::vector<std::string> both = {"hd.img", "other.img"};
    int status;
    std::string out = run(prog_, both, "install --yes --index 0", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(prog_, both, "backup add --index 0 --comment zero", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(prog_, both, "backup restore 0 --index 1 --yes", &status);
    ASSERT_EQ(status, 0) << out;

    out = run(prog_, both, "status --json", &status);
    const size_t id0 = out.find("\"install_id\": \""), id1 = out.find("\"install_id\": \"", id0 + 1);
    ASSERT_NE(id1, std::string::npos) << out;
    EXPECT_NE(out.substr(id0, 30), out.substr(id1, 30)) << "each disk has its own number\n" << out;

    out = run(prog_, both, "remove --yes --index 1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(first_sectors("other.img"), original1);
    out = run(prog_, both, "remove --yes --index 0", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(first_sectors("hd.img"), original0);
}

// A loop device over an image, detached again at the end.
struct LoopDevice {
    std::string device;
    explicit LoopDevice(const std::string& image) {
        const test_support::RunResult r = test_support::run_program({"losetup", "-f", "--show", image});
        const std::string name = r.out.substr(0, r.out.find('\n'));
        if (r.status == 0 && name.rfind("/dev/loop", 0) == 0) device = name;
        else why = r.both();
    }
    ~LoopDevice() {
        if (!device.empty()) test_support::run_program({"losetup", "-d", device});
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    std::string why;
};

// Every way to the same bytes takes the same lock: a run on the image holds it (here the
// test does), and a run through a loop device over the image waits for it and refuses.
TEST_F(DiskCopies, LoopDeviceOfAnImageTakesTheImagesLock) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    make_disk();
    const std::string original = first_sectors("hd.img");
    LoopDevice loop(disk());
    if (loop.device.empty()) GTEST_SKIP() << "no loop device here: " << loop.why;

    int fd = open(disk().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    for (const char* command : {"install --yes", "part type 0 0b --yes"}) {
        int status;
        test_support::EnvVarGuard shortWait{"VAREK_LOCK_WAIT_MS", "200"};
        const std::string out = run(prog_, {loop.device}, command, &status);
        EXPECT_EQ(status, 1) << command << "\n" << out;
        EXPECT_NE(out.find(disk() + " is in use by another program"), std::string::npos) << command << "\n" << out;
        EXPECT_EQ(first_sectors("hd.img"), original) << command;
    }
    close(fd);

    // Free, the loop device is the image itself: installed through one, removed through
    // the other.
    int status;
    std::string out = run(prog_, {loop.device}, "install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(prog_, {"hd.img"}, "remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(first_sectors("hd.img"), original);
}

}  // namespace
