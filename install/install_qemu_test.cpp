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

#include "tests/support/scratch_disk.h"

namespace {

// Empty when the built program, QEMU and nasm are there; else why the test can't run.
std::string missing_tools() {
    if (access(VS_DIST_DIR "/setup", X_OK) != 0) return "setup is not built";
    int status = 0;
    testing_support::run("command -v qemu-system-i386 >/dev/null && command -v nasm >/dev/null", &status);
    return status == 0 ? "" : "qemu-system-i386 or nasm is not installed";
}

// A scratch program directory with the archives, the catalogues and setup.ini, and the
// disk hd.img (300/16/63) beside it.
class BootTest {
public:
    BootTest() : prog_(dir_.file("prog")) {
        ok_ = mkdir(prog_.c_str(), 0755) == 0 &&
              system(("cd '" VS_DIST_DIR "' && cp *.arh message.* '" + prog_ + "' && cp '" VS_SOURCE_DIR
                      "/data/setup.ini' '" + prog_ + "'").c_str()) == 0;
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
        testing_support::put32(mbr + 446 + 8, 2016);
        testing_support::put32(mbr + 446 + 12, 100000);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        int fd = open(file("hd.img").c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0) return false;
        bool ok = pwrite(fd, mbr, 512, 0) == 512 && ftruncate(fd, off_t(300) * 16 * 63 * 512) == 0;
        if (!boot.empty()) ok = ok && pwrite(fd, boot.data(), boot.size(), off_t(2016) * 512) == ssize_t(boot.size());
        close(fd);
        return ok;
    }

    // setup with `args` on hd.img; its output, and its status in *status.
    std::string setup(const std::string& args, int* status) const {
        return testing_support::run("cd '" + dir_.path() + "' && '" VS_DIST_DIR "/setup' --dir '" + prog_ +
                                        "' --disk hd.img --geometry 300/16/63 " + args + " 2>&1 </dev/null",
                                    status);
    }

    // Boots hd.img until `text` is on the screen; the screen as last seen in *screen.
    bool boots_to(const std::string& text, std::string* screen) const {
        const std::string cmd = "'" VS_SOURCE_DIR "/tests/boot/qemu_screen.sh' '" + text + "' 20 '" +
                                file("out") + "' -- -blockdev driver=file,node-name=f0,filename='" +
                                file("hd.img") +
                                "' -blockdev driver=raw,node-name=r0,file=f0 -device "
                                "ide-hd,drive=r0,cyls=300,heads=16,secs=63,bios-chs-trans=none";
        int status = 0;
        testing_support::run(cmd + " >/dev/null 2>&1", &status);
        std::ifstream in(file("out/screen.txt"));
        std::stringstream ss;
        ss << in.rdbuf();
        *screen = ss.str();
        return status == 0;
    }

private:
    testing_support::ScratchDir dir_;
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
    std::string out = t.setup("install --track " + std::to_string(c.track), &status);
    ASSERT_EQ(status, 0) << out;

    std::string screen;
    EXPECT_TRUE(t.boots_to(c.line, &screen)) << "not on the screen: " << c.line << "\n" << screen;
}

const BootCase kBootCases[] = {
    {"EnglishProfessionalTrack0", "eng", "prof", 0,
     "Varek demo image, English professional edition, track 0, 0 partitions"},
    {"GermanLiteTrack1", "ger", "lite", 1, "Varek demo image, German lite edition, track 1, 0 partitions"},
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
    int status = 0;
    testing_support::run("nasm -f bin -o '" + t.file("vbr.bin") + "' '" + t.file("vbr.asm") + "'", &status);
    ASSERT_EQ(status, 0);
    std::ifstream vbr(t.file("vbr.bin"), std::ios::binary);
    const std::vector<char> boot((std::istreambuf_iterator<char>(vbr)), std::istreambuf_iterator<char>());
    ASSERT_EQ(boot.size(), 512u);
    ASSERT_TRUE(t.make_disk(boot));

    std::string out = t.setup("install --track 0", &status);
    ASSERT_EQ(status, 0) << out;
    // The saved copy is gone, so only the standard boot program can take Varek off.
    ASSERT_EQ(system(("rm -f '" + t.prog() + "'/hdft*.bin '" + t.prog() + "/tracks.rrl'").c_str()), 0);
    out = t.setup("remove --method mbr --yes", &status);
    ASSERT_EQ(status, 0) << out;

    std::string screen;
    EXPECT_TRUE(t.boots_to("PARTITION BOOT SECTOR STARTED", &screen)) << screen;
}

}  // namespace
