// A disk that setup install has written boots in QEMU into the installed demo product.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "install/testing/scratch_disk.h"

namespace {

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
    const std::string setup = std::string(VS_DIST_DIR) + "/setup";
    if (access(setup.c_str(), X_OK) != 0) GTEST_SKIP() << "setup is not built";
    int status = 0;
    testing_support::run("command -v qemu-system-i386 >/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "qemu-system-i386 is not installed";

    testing_support::ScratchDir dir;
    const std::string prog = dir.file("prog");
    ASSERT_EQ(mkdir(prog.c_str(), 0755), 0);
    ASSERT_EQ(system(("cd '" VS_DIST_DIR "' && cp *.arh message.* setup.ini '" + prog + "'").c_str()), 0);
    {
        std::ofstream ini(prog + "/setup.ini", std::ios::app);
        ini << "VarekLanguage = " << c.language << "\nModification = " << c.edition << "\n";
    }
    // One partition far behind the track, in the geometry QEMU is given.
    {
        uint8_t mbr[512] = {};
        mbr[446] = 0x80;
        mbr[446 + 4] = 0x06;
        testing_support::put32(mbr + 446 + 8, 2016);
        testing_support::put32(mbr + 446 + 12, 100000);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        int fd = open(dir.file("hd.img").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, mbr, 512, 0), 512);
        ASSERT_EQ(ftruncate(fd, off_t(300) * 16 * 63 * 512), 0);
        close(fd);
    }
    std::string out = testing_support::run("cd '" + dir.path() + "' && '" + setup + "' --dir '" + prog +
                                               "' --disk hd.img --geometry 300/16/63 install --track " +
                                               std::to_string(c.track) + " 2>&1 </dev/null",
                                           &status);
    ASSERT_EQ(status, 0) << out;

    const std::string cmd = "'" VS_SOURCE_DIR "/tests/boot/qemu_screen.sh' '" + std::string(c.line) + "' 20 '" +
                            dir.file("out") + "' -- -blockdev driver=file,node-name=f0,filename='" +
                            dir.file("hd.img") +
                            "' -blockdev driver=raw,node-name=r0,file=f0 -device "
                            "ide-hd,drive=r0,cyls=300,heads=16,secs=63,bios-chs-trans=none";
    testing_support::run(cmd + " >/dev/null 2>&1", &status);
    std::ifstream screen(dir.file("out/screen.txt"));
    std::stringstream text;
    text << screen.rdbuf();
    EXPECT_EQ(status, 0) << "not on the screen: " << c.line << "\n" << text.str();
}

// After a removal with the standard boot program (no saved copy left), the disk starts
// the active partition's own boot sector.
TEST(RemovedBoot, StandardBootProgramStartsThePartition) {
    const std::string setup = std::string(VS_DIST_DIR) + "/setup";
    if (access(setup.c_str(), X_OK) != 0) GTEST_SKIP() << "setup is not built";
    int status = 0;
    testing_support::run("command -v qemu-system-i386 >/dev/null && command -v nasm >/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "qemu-system-i386 or nasm is not installed";

    testing_support::ScratchDir dir;
    const std::string prog = dir.file("prog");
    ASSERT_EQ(mkdir(prog.c_str(), 0755), 0);
    ASSERT_EQ(system(("cd '" VS_DIST_DIR "' && cp *.arh message.* setup.ini '" + prog + "'").c_str()), 0);
    {
        std::ofstream vbr(dir.file("vbr.asm"));
        vbr << "bits 16\norg 0x7C00\nxor ax, ax\nmov ds, ax\nmov si, msg\ncld\n"
               "next: lodsb\nor al, al\njz halt\nmov ah, 0x0E\nmov bx, 7\nint 0x10\njmp next\n"
               "halt: hlt\njmp halt\nmsg: db 'PARTITION BOOT SECTOR STARTED', 0\n"
               "times 510-($-$$) db 0\ndw 0xAA55\n";
    }
    testing_support::run("nasm -f bin -o '" + dir.file("vbr.bin") + "' '" + dir.file("vbr.asm") + "'",
                         &status);
    ASSERT_EQ(status, 0);
    {
        uint8_t mbr[512] = {};
        mbr[446] = 0x80;
        mbr[446 + 1] = 0;  // CHS of sector 2016 with 16 heads, 63 sectors: cylinder 2, head 0, sector 1
        mbr[446 + 2] = 1;
        mbr[446 + 3] = 2;
        mbr[446 + 4] = 0x06;
        testing_support::put32(mbr + 446 + 8, 2016);
        testing_support::put32(mbr + 446 + 12, 100000);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        std::ifstream vbr(dir.file("vbr.bin"), std::ios::binary);
        std::vector<char> boot((std::istreambuf_iterator<char>(vbr)), std::istreambuf_iterator<char>());
        ASSERT_EQ(boot.size(), 512u);
        int fd = open(dir.file("hd.img").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, mbr, 512, 0), 512);
        ASSERT_EQ(pwrite(fd, boot.data(), 512, off_t(2016) * 512), 512);
        ASSERT_EQ(ftruncate(fd, off_t(300) * 16 * 63 * 512), 0);
        close(fd);
    }
    const std::string run = "cd '" + dir.path() + "' && '" + setup + "' --dir '" + prog +
                            "' --disk hd.img --geometry 300/16/63 ";
    std::string out = testing_support::run(run + "install --track 0 2>&1 </dev/null", &status);
    ASSERT_EQ(status, 0) << out;
    // The saved copy is gone, so only the standard boot program can take Varek off.
    ASSERT_EQ(system(("rm -f '" + prog + "'/hdft*.bin '" + prog + "/tracks.rrl'").c_str()), 0);
    out = testing_support::run(run + "remove --method mbr --yes 2>&1 </dev/null", &status);
    ASSERT_EQ(status, 0) << out;

    const std::string cmd = "'" VS_SOURCE_DIR "/tests/boot/qemu_screen.sh' 'PARTITION BOOT SECTOR STARTED' 20 '" +
                            dir.file("out") + "' -- -blockdev driver=file,node-name=f0,filename='" +
                            dir.file("hd.img") +
                            "' -blockdev driver=raw,node-name=r0,file=f0 -device "
                            "ide-hd,drive=r0,cyls=300,heads=16,secs=63,bios-chs-trans=none";
    testing_support::run(cmd + " >/dev/null 2>&1", &status);
    std::ifstream screen(dir.file("out/screen.txt"));
    std::stringstream text;
    text << screen.rdbuf();
    EXPECT_EQ(status, 0) << text.str();
}

const BootCase kBootCases[] = {
    {"EnglishProfessionalTrack0", "eng", "prof", 0,
     "Varek demo image, English professional edition, track 0, 0 partitions"},
    {"GermanLiteTrack1", "ger", "lite", 1, "Varek demo image, German lite edition, track 1, 0 partitions"},
};

INSTANTIATE_TEST_SUITE_P(Demo, InstalledBoot, ::testing::ValuesIn(kBootCases),
                         [](const ::testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

}  // namespace
