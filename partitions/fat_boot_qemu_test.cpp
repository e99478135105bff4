// The boot sector of a partition the formatter wrote, booted in QEMU behind the standard
// master boot program: it says that the drive holds no system, waits for a key and asks
// the BIOS to boot again, which brings the same message once more.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "boot/bootcode.h"
#include "partitions/format.h"
#include "tests/support/op_support.h"

namespace partitions {
namespace {

using namespace op_testing;

TEST(FatBootSector, SaysNoSystemWaitsForAKeyAndBootsAgain) {
    if (run("command -v qemu-system-i386").empty()) GTEST_SKIP() << "qemu-system-i386 is not installed";
    ScratchDir dir;
    const std::string image = dir.file("hd.img");
    ASSERT_TRUE(testing_support::attach_images({image}, 300 * 16 * 63, vpc::Geometry{300, 16, 63}));
    EXTENT_CONFIG layout;
    layout.disk = disk::disk_at(0);
    ASSERT_NE(layout.disk, nullptr);
    const uint32_t first = 16 * 63, last = first + 40000 - 1;
    uint8_t mbr[512] = {};
    memcpy(mbr, standard_mbr_program(), standard_mbr_program_size());
    uint8_t* entry = mbr + 446;
    layout.fillEntry(entry, first, last);
    entry[0] = 0x80;
    entry[4] = 0x06;
    testing_support::put32(entry + 8, first);
    testing_support::put32(entry + 12, last - first + 1);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_TRUE(testing_support::write_sectors(0, 0, mbr, 1));
    EXTENT extent;
    extent.first = first;
    extent.last = last;
    extent.type = 0x06;
    FORMAT_PARAMS params;
    ScriptPort port;
    FORMAT_FAT16 op(&extent, &layout, &params);
    ASSERT_EQ(run_on_port(op, port), cmOK);
    vpc::reset();  // closes the image

    int status = -1;
    const std::string out = run(std::string(VS_SOURCE_DIR) + "/tests/boot/fat_boot_qemu.sh " +
                                    sh_quote(image) + " " + sh_quote(dir.file("out")) +
                                    " 'This drive has no bootable Operating System!' 2>&1",
                                &status);
    if (status == 77) GTEST_SKIP() << "no QEMU";
    EXPECT_EQ(status, 0) << out << run("cat " + sh_quote(dir.file("out/screen.txt")));
    const std::string screen = run("cat " + sh_quote(dir.file("out/screen.txt")));
    int times = 0;
    for (size_t at = 0; (at = screen.find("Press any key to reboot your machine...", at)) != std::string::npos; ++at)
        ++times;
    EXPECT_EQ(times, 2) << screen;
}

}  // namespace
}  // namespace partitions
