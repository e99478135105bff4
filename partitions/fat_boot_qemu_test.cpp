// The boot sector of a partition the formatter wrote, booted in QEMU behind the standard
// master boot program: it says that the drive holds no system, waits for a key and asks
// the BIOS to boot again, which brings the same message once more.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot/bootcode.h"
#include "disk/records.h"
#include "partitions/format.h"
#include "tests/support/machine.h"
#include "tests/support/op_support.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace partitions {
namespace {

using op_testing::ScriptPort;

TEST(FatBootSector, SaysNoSystemWaitsForAKeyAndBootsAgain) {
    if (!test_support::have_tool("qemu-system-i386")) GTEST_SKIP() << "qemu-system-i386 is not installed";
    test_support::ScratchDir dir("fat_boot_qemu");
    ASSERT_TRUE(dir.ok());
    const std::string image = dir.file("hd.img");
    {
        test_support::MachineGuard machine;  // closes the image at the end of the scope
        disk::DiskTable disks;
        ASSERT_TRUE(test_support::attach_images(disks, {image}, 300 * 16 * 63, vpc::Geometry{300, 16, 63}));
        EXTENT_CONFIG layout;
        layout.disk = disks.at(0);
        ASSERT_NE(layout.disk, nullptr);
        const uint32_t first = 16 * 63, last = first + 40000 - 1;
        uint8_t mbr[512] = {};
        memcpy(mbr, standard_mbr_program(), standard_mbr_program_size());
        uint8_t* entry = mbr + 446;
        layout.fillEntry(entry, first, last);
        entry[0] = 0x80;
        entry[4] = 0x06;
        disk::store32(entry + 8, first);
        disk::store32(entry + 12, last - first + 1);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        ASSERT_TRUE(test_support::write_sectors(disks, 0, 0, mbr, 1));
        EXTENT extent;
        extent.first = first;
        extent.last = last;
        extent.type = 0x06;
        FORMAT_PARAMS params;
        ScriptPort port;
        FORMAT_FAT16 op(&extent, &layout, &params);
        ASSERT_TRUE(port.run(op, nullptr).ok());
    }

    const test_support::RunResult boot = test_support::run_program(
        {VS_SOURCE_DIR "/tests/boot/fat_boot_qemu.sh", image, dir.file("out"), "This drive has no bootable Operating System!"});
    if (boot.status == 77) GTEST_SKIP() << "no QEMU";
    const std::string screen = test_support::read_text(dir.file("out/screen.txt"));
    EXPECT_EQ(boot.status, 0) << boot.both() << screen;
    int times = 0;
    for (size_t at = 0; (at = screen.find("Press any key to reboot your machine...", at)) != std::string::npos; ++at)
        ++times;
    EXPECT_EQ(times, 2) << screen;
}

}  // namespace
}  // namespace partitions
