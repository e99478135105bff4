// The boot diskette end to end: a FAT12 diskette made by mkfs.fat, prepared by setup, the
// two files copied onto it with mtools, booted in QEMU with SeaBIOS. Afterwards IVT.DAT
// holds the vector table as the BIOS left it, read back with mtools.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boot/chain_ipl.hpp"
#include "tests/boot/qemu_screen.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;
using test_support::run_program;
using test_support::ScratchDir;

struct Case {
    const char* name;
    bool dos_ipl;       // DOS.IPL (the test boot sector) copied onto the diskette
    size_t ivt_size;    // IVT.DAT as copied: 1024 zero bytes, or cut short
    const char* screen;  // what the boot shows
    int kib = 1440;     // the diskette's format, made by mkfs.fat
    const char* drive = "auto";  // QEMU's drive type; 288 takes the largest format
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"saves_the_vectors_and_chains", true, 1024, "DOS.IPL chained, DL=00."},
    {"no_dos_ipl_shows_the_message", false, 1024, "Press any key to reboot"},
    // Two sectors written into a file of one would overwrite its neighbour.
    {"short_ivt_dat_is_left_alone", true, 100, "DOS.IPL chained, DL=00."},
    // Each format in a drive of its own kind and in a 2.88 MB drive, whose parameters
    // name 36 sectors per track whatever the diskette has.
    {"720k", true, 1024, "DOS.IPL chained, DL=00.", 720},
    {"2880k", true, 1024, "DOS.IPL chained, DL=00.", 2880},
    {"1440k_in_a_2880k_drive", true, 1024, "DOS.IPL chained, DL=00.", 1440, "288"},
    {"720k_in_a_2880k_drive", true, 1024, "DOS.IPL chained, DL=00.", 720, "288"},
};

class DisketteBoot : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        for (const char* tool : {"qemu-system-i386", "mkfs.fat", "mcopy"})
            if (!test_support::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(test_support::setup_built());
    }
    std::string file(const std::string& name) const { return scratch_.file(name); }
    // Runs a tool and fails the test with its output when it fails.
    void tool(const std::vector<std::string>& argv) {
        test_support::RunResult r = run_program(argv);
        ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.both();
    }
    Bytes from_diskette(const std::string& name) {
        std::string out = file("read." + name);
        test_support::RunResult r = run_program({"mcopy", "-n", "-i", file("fd.img"), "::" + name, out});
        return r.status == 0 ? test_support::read_file(out) : Bytes();
    }
    ScratchDir scratch_{"fdboot"};
};

TEST_P(DisketteBoot, Boots) {
    const Case& c = GetParam();
    std::string fd = file("fd.img"), root = scratch_.subdir("root"), dir = scratch_.subdir("prog");
    tool({"mkfs.fat", "-C", "-n", "TESTFD", fd, std::to_string(c.kib)});
    Bytes before = test_support::read_file(fd);

    // A command that may write prepares the diskette (one that only shows does not).
    test_support::RunResult r = test_support::run_setup(
        {"--dir", dir, "--boot-drive", "A", "--drive-root", root, "--floppy", fd, "undo", "--list"});
    ASSERT_EQ(r.status, 0) << r.both();
    Bytes ivt = test_support::read_file(root + "/ivt.dat");
    ASSERT_EQ(ivt, Bytes(1024, 0));
    ASSERT_EQ(test_support::read_file(root + "/dos.ipl"), Bytes(before.begin(), before.begin() + 512));
    Bytes after = test_support::read_file(fd);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(Bytes(after.begin() + 3, after.begin() + 62) == Bytes(before.begin() + 3, before.begin() + 62))
        << "the parameter block is the diskette's own";
    EXPECT_TRUE(Bytes(after.begin() + 512, after.end()) == Bytes(before.begin() + 512, before.end()))
        << "only the boot sector changes";

    // What the user would copy onto the diskette: the files setup made, the former boot
    // sector standing in for DOS's, and a neighbour behind a cut-short IVT.DAT.
    test_support::write_file(file("IVT.DAT"), Bytes(c.ivt_size, 0));
    tool({"mcopy", "-i", fd, file("IVT.DAT"), "::IVT.DAT"});
    Bytes neighbour(2048, 0x5A);
    test_support::write_file(file("NEXT.BIN"), neighbour);
    tool({"mcopy", "-i", fd, file("NEXT.BIN"), "::NEXT.BIN"});
    if (c.dos_ipl) {
        test_support::write_file(file("DOS.IPL"), Bytes(chain_ipl, chain_ipl + chain_ipl_size));
        tool({"mcopy", "-i", fd, file("DOS.IPL"), "::DOS.IPL"});
    }

    std::string out = scratch_.subdir("out");
    const qemu_test::Boot b =
        qemu_test::boot_until(c.screen, 20, out,
                              {"-drive", "if=none,id=fd0,format=raw,file=" + fd, "-device",
                               std::string("floppy,unit=0,drive=fd0,drive-type=") + c.drive, "-boot", "a"});
    const std::string& screen = b.screen;
    ASSERT_EQ(b.status, 0) << b.output << screen;
    if (!c.dos_ipl) {
        EXPECT_NE(screen.find("Unable to start OS"), std::string::npos) << screen;
    }

    Bytes saved = from_diskette("IVT.DAT");
    EXPECT_EQ(from_diskette("NEXT.BIN"), neighbour);
    if (c.ivt_size < 1024) {
        EXPECT_EQ(saved, Bytes(c.ivt_size, 0));
        return;
    }
    Bytes table = test_support::read_file(out + "/ivt.bin");
    ASSERT_EQ(table.size(), 1024u);
    ASSERT_EQ(saved.size(), 1024u);
    // The BIOS's disk service lives in its own segment; the boot changed no vector since.
    EXPECT_EQ(saved[0x13 * 4 + 3], 0xF0) << "INT 13h points into the BIOS";
    EXPECT_TRUE(saved == table) << "IVT.DAT is the vector table as the BIOS left it";
}

INSTANTIATE_TEST_SUITE_P(Diskette, DisketteBoot, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
