// Disks that setup install and setup remove have written, booted in QEMU.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "disk/records.h"
#include "tests/boot/qemu_screen.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

// Empty when the built program, QEMU and nasm are there; else why the test can't run.
std::string missing_tools() {
    if (!test_support::setup_built()) return "setup is not built";
    return test_support::have_tool("qemu-system-i386") && test_support::have_tool("nasm")
               ? ""
               : "qemu-system-i386 or nasm is not installed";
}

// A scratch program directory with the archives, the catalogues and setup.ini, and the
// disk hd.img (300/16/63) beside it.
class BootTest {
public:
    BootTest() : prog_(dir_.subdir("prog")) {
        ok_ = dir_.ok() && test_support::copy_program_files(prog_, {"*.arh", "message.*", "setup.ini"});
    }
    bool ok() const { return ok_; }
    const std::string& prog() const { return prog_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // One active FAT16 partition at sector 2016 (cylinder 2), and `boot` as its boot sector.
    bool make_disk(const std::vector<char>& boot = {}) {
        uint8_t mbr[512] = {};
        mbr[446] = 0x80;
        mbr[446 + 2] = 1;  // CHS: cylinder 2, head 0, sector 1
        mbr[446 + 3] = 2;
        mbr[446 + 4] = 0x06;
        disk::store32(mbr + 446 + 8, 2016);
        disk::store32(mbr + 446 + 12, 100000);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        const std::string image = file("hd.img");
        return test_support::make_sparse(image, uint64_t(300) * 16 * 63 * 512) &&
               test_support::patch_file(image, 0, test_support::Bytes(mbr, mbr + 512)) &&
               (boot.empty() || test_support::patch_file(image, uint64_t(2016) * 512,
                                                         test_support::Bytes(boot.begin(), boot.end())));
    }

    // setup with `args` on hd.img; its output, and its status in *status.
    std::string setup(const std::string& args, int* status) const {
        std::vector<std::string> argv = {"--dir", prog_, "--disk", "hd.img", "--geometry", "300/16/63"};
        std::istringstream words(args);
        for (std::string w; words >> w;) argv.push_back(w);
        test_support::RunOptions here;
        here.cwd = dir_.path();
        const test_support::RunResult r = test_support::run_setup(argv, here);
        *status = r.status;
        return r.both();
    }

    // Boots hd.img until `text` is on the screen; the screen as last seen in *screen.
    bool boots_to(const std::string& text, std::string* screen) const {
        const qemu_test::Boot b = qemu_test::boot_until(text, 20, file("out"), qemu_test::ide_disk(file("hd.img")));
        *screen = b.screen;
        return b.status == 0;
    }

private:
    test_support::ScratchDir dir_;
    std::string prog_;
    bool ok_ = false;
};

struct BootCase {
    const char* name;
    const char* language;
    const char* edition;
    int track;
    const char* line;
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class InstalledBoot : public ::testing::TestWithParam<BootCase> {};

TEST_P(InstalledBoot, ShowsTheProductLine) {
    const BootCase& c = GetParam();
    if (std::string why = missing_tools(); !why.empty()) GTEST_SKIP() << why;
    BootTest t;
    ASSERT_TRUE(t.ok());
    {
        std::ofstream ini(t.prog() + "/setup.ini", std::ios::app);
        ini << "VarekLanguage = " << c.language << "\nModification = " << c.edition << "\n";
    }
    ASSERT_TRUE(t.make_disk());
    int status = 0;
    std::string out = t.setup("install --yes --track " + std::to_string(c.track), &status);
    ASSERT_EQ(status, 0) << out;

    std::string screen;
    EXPECT_TRUE(t.boots_to(c.line, &screen)) << "not on the screen: " << c.line << "\n" << screen;
}

const BootCase kBootCases[] = {
    {"EnglishProfessionalTrack0", "eng", "prof", 0,
     "Varek demo image, English professional edition, track 0, 1 partitions"},
    {"GermanLiteTrack1", "ger", "lite", 1, "Varek demo image, German lite edition, track 1, 1 partitions"},
};

INSTANTIATE_TEST_SUITE_P(Demo, InstalledBoot, ::testing::ValuesIn(kBootCases),
                         [](const ::testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

// After a removal with the standard boot program (no saved copy left), the disk starts
// the active partition's own boot sector.
TEST(RemovedBoot, StandardBootProgramStartsThePartition) {
    if (std::string why = missing_tools(); !why.empty()) GTEST_SKIP() << why;
    BootTest t;
    ASSERT_TRUE(t.ok());
    {
        std::ofstream vbr(t.file("vbr.asm"));
        vbr << "bits 16\norg 0x7C00\nxor ax, ax\nmov ds, ax\nmov si, msg\ncld\n"
               "next: lodsb\nor al, al\njz halt\nmov ah, 0x0E\nmov bx, 7\nint 0x10\njmp next\n"
               "halt: hlt\njmp halt\nmsg: db 'PARTITION BOOT SECTOR STARTED', 0\n"
               "times 510-($-$$) db 0\ndw 0xAA55\n";
    }
    const test_support::RunResult nasm = test_support::run_program({"nasm", "-f", "bin", "-o", t.file("vbr.bin"), t.file("vbr.asm")});
    ASSERT_EQ(nasm.status, 0) << nasm.both();
    const test_support::Bytes bytes = test_support::read_file(t.file("vbr.bin"));
    const std::vector<char> boot(bytes.begin(), bytes.end());
    int status = 0;
    ASSERT_EQ(boot.size(), 512u);
    ASSERT_TRUE(t.make_disk(boot));

    std::string out = t.setup("install --yes --track 0", &status);
    ASSERT_EQ(status, 0) << out;
    // The saved copy is gone, so only the standard boot program can take Varek off.
    ASSERT_GE(test_support::remove_files(t.prog(), {"hdft*.bin", "tracks.rrl"}), 0);
    out = t.setup("remove --method mbr --yes", &status);
    ASSERT_EQ(status, 0) << out;

    std::string screen;
    EXPECT_TRUE(t.boots_to("PARTITION BOOT SECTOR STARTED", &screen)) << screen;
}

}  // namespace
