// A disk that setup install has written boots in QEMU into the installed demo product.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

const BootCase kBootCases[] = {
    {"EnglishProfessionalTrack0", "eng", "prof", 0,
     "Varek demo image, English professional edition, track 0, 0 partitions"},
    {"GermanLiteTrack1", "ger", "lite", 1, "Varek demo image, German lite edition, track 1, 0 partitions"},
};

INSTANTIATE_TEST_SUITE_P(Demo, InstalledBoot, ::testing::ValuesIn(kBootCases),
                         [](const ::testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

}  // namespace
