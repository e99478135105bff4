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
#include <fstream>
#include <string>
#include <vector>

#include "boot/bootcode.h"
#include "boot/noext_ipl.hpp"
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

// A scratch program directory and an image partitioned by sfdisk, booted in QEMU.
class SfdiskBoot : public ::testing::Test {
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

    // setup with the BIOS geometry QEMU's disk has: 16 heads of 63 sectors, or the 255
    // heads of an LBA-translating BIOS.
    std::string setup(const std::string& args, int* status, uint64_t bytes, bool translated = false) {
        const uint64_t cylinders = std::min<uint64_t>(300, bytes / 512 / (16 * 63));
        std::vector<std::string> argv = {"--dir", prog_, "--disk", image(), "--geometry",
                                         translated ? "1024/255/63" : std::to_string(cylinders) + "/16/63"};
        test_support::append_words(argv, args);
        const test_support::RunResult r = test_support::run_setup(argv);
        *status = r.status;
        return r.both();
    }

    // Whether the disk boots into the partition's marker; the screen when it does not.
    ::testing::AssertionResult boots(const std::string& when, const std::string& want = "VBR active DL=80",
                                     bool noext = false, bool translated = false) {
        std::vector<std::string> args = qemu_test::ide_disk(image());
        if (translated) args.back() = "ide-hd,drive=r0,cyls=16383,heads=16,secs=63,bios-chs-trans=lba";
        if (noext) {
            const std::vector<std::string> fd =
                qemu_test::noext_diskette(scratch_.file("fd.img"), noext_ipl, noext_ipl_size);
            if (fd.empty()) return ::testing::AssertionFailure() << "cannot write the diskette";
            args.insert(args.end(), fd.begin(), fd.end());
        }
        const qemu_test::Boot b =
            qemu_test::boot_until(want, 20, scratch_.file("out-" + std::to_string(++boots_)), args);
        if (b.status == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << when << ": \"" << want << "\" not on the screen\n" << b.screen << b.output;
    }

    // The active partition's boot sector, which prints `tag`.
    bool put_vbr(uint32_t lba, const char* tag) {
        Bytes vbr(test_vbr, test_vbr + test_vbr_size);
        vbr.resize(512, 0);
        std::strncpy(reinterpret_cast<char*>(&vbr[0x180]), tag, 64);
        vbr[510] = 0x55;
        vbr[511] = 0xAA;
        return test_support::patch_file(image(), uint64_t(lba) * 512, vbr);
    }

    test_support::ScratchDir scratch_{"reboot"};
    std::string prog_;
    int boots_ = 0;
};

class Reboot : public SfdiskBoot, public ::testing::WithParamInterface<Case> {
protected:
    std::string setup(const std::string& args, int* status) { return SfdiskBoot::setup(args, status, GetParam().bytes); }
};

TEST_P(Reboot, StartsThePartitionBeforeAndAfterEveryStep) {
    const Case& c = GetParam();
    ASSERT_EQ(test_support::make_sfdisk_image(image(), c.bytes, c.script), "");
    ASSERT_TRUE(put_vbr(c.active, "active"));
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

// A BIOS without the extended read (the diskette takes it away, then sector 0 starts): the
// standard boot program and Varek's start read by cylinder, head and sector, and only
// where the entry's CHS start names the partition's first sector under the BIOS's
// geometry. sfdisk writes its CHS fields for 255 heads, so they hold on a BIOS that
// translates to 255 heads; on the 16-head BIOS, or past cylinder 1023, the boot says its
// error (and setup warns of it at the installation) instead of loading another sector.
struct NoExtCase {
    const char* name;
    uint64_t bytes;
    const char* script;
    uint32_t active;
    int track;
    bool translated;     // the BIOS's 255 heads instead of the disk's 16
    const char* screen;  // the partition's marker, or the boot program's error
};

void PrintTo(const NoExtCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kStarts = "VBR active DL=80";
constexpr const char* kError = "Error loading operating system";

const NoExtCase kNoExtCases[] = {
    {"Fat16On255Heads", 10 * kGiB, "start=2048, size=65536, type=6, bootable\n", 2048, 0, true, kStarts},
    {"Fat32Track1On255Heads", 10 * kGiB, "start=2048, size=65536, type=c, bootable\n", 2048, 1, true, kStarts},
    // Cylinder 995: the high cylinder bits count.
    {"Ntfs07AtCylinder995", 10 * kGiB,
     "start=2048, size=2097152, type=83\nstart=16000000, size=400000, type=7, bootable\n", 16000000, 0, true,
     kStarts},
    {"Linux83SecondOfFour", 10 * kGiB,
     "start=2048, size=16384, type=6\nstart=18432, size=16384, type=83, bootable\n"
     "start=34816, size=16384, type=7\nstart=51200, size=16384, type=c\n",
     18432, 1, true, kStarts},
    // 1023/254/63 names sector 16450559 on this BIOS: a boot sector there must stay unread.
    {"Ntfs07Beyond8GiB", 10 * kGiB,
     "start=2048, size=2097152, type=83\nstart=18874368, size=1048576, type=7, bootable\n", 18874368, 0, true,
     kError},
    {"Linux83Beyond8GiBTrack1", 10 * kGiB,
     "start=2048, size=2097152, type=7\nstart=18874368, size=1048576, type=83, bootable\n", 18874368, 1, true,
     kError},
    // sfdisk's CHS start of 2048 is head 32, a head this BIOS does not have.
    {"Fat16On16Heads", 64 * kMiB, "start=2048, size=65536, type=6, bootable\n", 2048, 0, false, kError},
};

class RebootWithoutExtendedRead : public SfdiskBoot, public ::testing::WithParamInterface<NoExtCase> {};

TEST_P(RebootWithoutExtendedRead, StartsThePartitionByChsOrSaysWhyNot) {
    const NoExtCase& c = GetParam();
    ASSERT_EQ(test_support::make_sfdisk_image(image(), c.bytes, c.script), "");
    ASSERT_TRUE(put_vbr(c.active, "active"));
    ASSERT_TRUE(test_support::patch_file(image(), 0, Bytes(standard_mbr_program(), standard_mbr_program() + 416)));

    // The sector the active entry's CHS start names under the BIOS's geometry, when that is
    // another one: a boot sector there shows whether the chain read it.
    Bytes mbr(512);
    {
        std::ifstream f(image(), std::ios::binary);
        ASSERT_TRUE(f.read(reinterpret_cast<char*>(mbr.data()), 512));
    }
    for (int slot = 0; slot < 4; ++slot) {
        const uint8_t* e = &mbr[446 + 16 * slot];
        if (!(e[0] & 0x80)) continue;
        const uint32_t heads = c.translated ? 255 : 16, head = e[1], sector = e[2] & 0x3F;
        const uint32_t cylinder = e[3] | ((e[2] & 0xC0u) << 2);
        const uint64_t named = (uint64_t(cylinder) * heads + head) * 63 + sector - 1;
        if (head < heads && sector >= 1 && named != c.active && named * 512 < c.bytes) {
            ASSERT_TRUE(put_vbr(uint32_t(named), "wrong"));
        }
    }

    const bool error = std::strcmp(c.screen, kError) == 0;
    EXPECT_TRUE(boots("the standard boot program", c.screen, true, c.translated));
    int status;
    const std::string track = " --track " + std::to_string(c.track);
    std::string out = setup("--no-edd install --yes" + track, &status, c.bytes, c.translated);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("CHS start") != std::string::npos, error) << "the warning of the installation\n" << out;
    EXPECT_TRUE(boots("installed", c.screen, true, c.translated));
    out = setup("--no-edd remove --method mbr --yes", &status, c.bytes, c.translated);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(boots("removed through the standard boot program", c.screen, true, c.translated));
}

INSTANTIATE_TEST_SUITE_P(Sfdisk, RebootWithoutExtendedRead, ::testing::ValuesIn(kNoExtCases),
                         [](const ::testing::TestParamInfo<NoExtCase>& i) { return std::string(i.param.name); });

}  // namespace
