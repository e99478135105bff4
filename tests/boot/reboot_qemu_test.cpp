// Disks as other tools leave them: partitioned by sfdisk, with a boot sector in the active
// partition that prints a marker. Each one that starts its partition before setup
// installs Varek must start it with Varek installed, after the removal through the saved
// copy and after the removal through the standard boot program; booted in QEMU
// (SeaBIOS), whose disk has 16 heads while sfdisk writes its CHS fields for 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "boot/bootcode.h"
#include "boot/test_vbr.hpp"
#include "tests/boot/qemu_screen.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"

namespace {

using test_support::Bytes;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

struct Case {
    const char* name;
    uint64_t bytes;      // the image, sparse
    const char* script;  // sfdisk's input
    uint32_t active;     // the active partition's start sector
    int track;           // where Varek goes
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // sfdisk's CHS start of 2048 is head 32, a head the BIOS does not have.
    {"Fat16At2048", 64 * kMiB, "start=2048, size=65536, type=6, bootable\n", 2048, 0},
    {"Fat16At2048Track1", 64 * kMiB, "start=2048, size=65536, type=6, bootable\n", 2048, 1},
    {"Fat32Lba", 64 * kMiB, "start=2048, size=65536, type=c, bootable\n", 2048, 0},
    // Past 8 GiB the CHS fields name no sector at all (1023/254/63).
    {"Ntfs07Beyond8GiB", 10 * kGiB,
     "start=2048, size=2097152, type=83\nstart=18874368, size=1048576, type=7, bootable\n", 18874368, 0},
    {"Linux83Beyond8GiB", 10 * kGiB,
     "start=2048, size=2097152, type=7\nstart=18874368, size=1048576, type=83, bootable\n", 18874368, 1},
    {"FourPrimariesThirdActive", 64 * kMiB,
     "start=2048, size=16384, type=6\nstart=18432, size=16384, type=b\n"
     "start=34816, size=16384, type=6, bootable\nstart=51200, size=16384, type=83\n",
     34816, 0},
};

class Reboot : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        for (const char* tool : {"qemu-system-i386", "sfdisk"})
            if (!test_support::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(test_support::setup_built());
        ASSERT_TRUE(scratch_.ok());
        prog_ = scratch_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"*.arh", "message.*", "setup.ini"}));
    }
    void TearDown() override {
        if (HasFailure()) scratch_.keep();
    }

    std::string image() const { return scratch_.file("hd.img"); }

    std::string setup(const std::string& args, int* status) {
        // The BIOS's 16 heads of 63 sectors, as QEMU's disk has them.
        const uint64_t cylinders = std::min<uint64_t>(300, GetParam().bytes / 512 / (16 * 63));
        std::vector<std::string> argv = {"--dir", prog_, "--disk", image(), "--geometry",
                                         std::to_string(cylinders) + "/16/63"};
        test_support::append_words(argv, args);
        const test_support::RunResult r = test_support::run_setup(argv);
        *status = r.status;
        return r.both();
    }

    // Whether the disk boots into the partition's marker; the screen when it does not.
    ::testing::AssertionResult boots(const std::string& when) {
        const std::string want = "VBR active DL=80";
        const qemu_test::Boot b =
            qemu_test::boot_until(want, 20, scratch_.file("out-" + std::to_string(++boots_)), qemu_test::ide_disk(image()));
        if (b.status == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << when << ": \"" << want << "\" not on the screen\n" << b.screen << b.output;
    }

    test_support::ScratchDir scratch_{"reboot"};
    std::string prog_;
    int boots_ = 0;
};

TEST_P(Reboot, StartsThePartitionBeforeAndAfterEveryStep) {
    const Case& c = GetParam();
    ASSERT_EQ(test_support::make_sfdisk_image(image(), c.bytes, c.script), "");
    Bytes vbr(test_vbr, test_vbr + test_vbr_size);
    vbr.resize(512, 0);
    std::memcpy(&vbr[0x180], "active", 7);
    vbr[510] = 0x55;
    vbr[511] = 0xAA;
    ASSERT_TRUE(test_support::patch_file(image(), uint64_t(c.active) * 512, vbr));
    // sfdisk writes no boot program: the standard one stands for the disk's own.
    ASSERT_TRUE(test_support::patch_file(image(), 0, Bytes(standard_mbr_program(), standard_mbr_program() + 416)));
    ASSERT_TRUE(boots("before the installation"));
    int status;
    std::string out;
    const std::string track = " --track " + std::to_string(c.track);

    out = setup("install --yes" + track, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("CHS start"), std::string::npos) << "the BIOS has the extended read\n" << out;
    EXPECT_TRUE(boots("installed"));

    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(boots("removed through the saved copy"));

    out = setup("install --yes" + track, &status);
    ASSERT_EQ(status, 0) << out;
    out = setup("remove --method mbr --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(boots("removed through the standard boot program"));
    // The method named was taken although a saved copy exists; the copy stays.
    bool copy = false;
    for (const auto& e : std::filesystem::directory_iterator(prog_))
        copy = copy || e.path().filename().string().rfind("hdft", 0) == 0;
    EXPECT_TRUE(copy) << "the copy of the second installation is gone";

    // Nothing of Varek starts any more: the disk counts as one without it, and takes a new
    // installation (the copy of the first one is still there).
    out = setup("status", &status);
    EXPECT_EQ(out.find("Varek installed"), std::string::npos) << out;
    out = setup("install --yes" + track, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(boots("installed again"));
}

INSTANTIATE_TEST_SUITE_P(Sfdisk, Reboot, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
