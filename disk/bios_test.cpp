/*
 * Checks the BIOS disk gateway against a simulated machine whose hard disks are scratch image
 * files. The fixture supplies an emptied machine and a packet buffer; a test then attaches a disk,
 * sets the shared geometry when the call uses the cylinder/head/sector form, and compares return
 * codes, transferred bytes and the records of memory blocks or volume locks. The register
 * translation is tested without a disk, since it depends on the geometry alone.
 */
#include "disk/bios.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "platform/vpc.h"
#include "disk/dos.h"

#include "tests/support/machine.h"

namespace {

using disk::bios_disk_call;

// Members are built in declaration order, so the packet buffer is allocated only once machine_
// exists. Tests attach their own disk because size and BIOS options differ between them.
class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        // The block was requested during construction, so a failed allocation first shows up here.
        ASSERT_TRUE(disk::packetBuffer);
    }
    void attach(uint64_t sectors, vpc::HardDiskOptions options = {}) {
        std::string err;
        auto d = vpc::open_image(dir_ + "/d" + std::to_string(n_++) + ".img", true, sectors, &err);
        ASSERT_TRUE(d) << err;
        vpc::attach_hard_disk(std::move(d), options);
    }
    test_support::MachineGuard machine_;
    // The gateway's packet buffer, in the emptied machine's memory.
    test_support::Restore<disk::DosBlock> packet_{disk::packetBuffer, disk::dos_alloc(26)};
    test_support::ScratchDir scratch_{"gateway_test"};
    std::string dir_;
    int n_ = 0;
};

// Cylinder 1023 is 0x3FF: its low eight bits fill CH and its upper two become bits 6 and 7 of CL,
// beside sector 63, so both registers read 0xFF. At 16 x 63, LBA 1048576 is cylinder 1040, head 4,
// sector 5, and 1040 mod 1024 leaves 0x10 in CH.
TEST(ChsTranslation, RegistersForLba) {
    struct Case {
        uint32_t heads, sectors, lba;
        uint8_t ch, cl, dh;
    } cases[] = {
        {255, 63, 0, 0x00, 0x01, 0},
        {255, 63, 16065, 0x01, 0x01, 0},
        {255, 63, disk::kChsLimit - 1, 0xFF, 0xFF, 0xFE},
        // Cylinder 1040: only the low ten bits fit.
        {16, 63, 1048576, 0x10, 0x05, 4},
    };
    for (const Case& c : cases) {
        disk::chsGeometry = {1024, c.heads, c.sectors};
        disk::ChsRegisters r = disk::chs_registers(c.lba);
        EXPECT_EQ(r.ch, c.ch) << c.lba;
        EXPECT_EQ(r.cl, c.cl) << c.lba;
        EXPECT_EQ(r.dh, c.dh) << c.lba;
    }
}

TEST_F(GatewayTest, RefusalsAndAttempts) {
    // A disk a little larger than the CHS limit, so that attempted reads really succeed.
    attach(disk::kChsLimit + 100, {{1024, 255, 63}, false});
    disk::chsGeometry = {1024, 255, 63};
    std::vector<uint8_t> buf(512 * 256);
    struct Case {
        uint8_t code;
        uint32_t count, lba;
        int32_t result;
    } cases[] = {
        {0x02, 1, disk::kChsLimit - 1, -1},  // lba + count reaches the limit
        {0x02, 1, disk::kChsLimit - 2, 0},
        {0x02, 2, disk::kChsLimit - 2, -1},
        {0x03, 1, disk::kChsLimit - 1, -1},
        {0x02, 255, 0, 0},
        {0x02, 256, 0, -1},  // AL cannot hold it
        {0x41, 0, 0, -1},    // no extensions on this disk
        {0x42, 1, 0, 0x01},  // the BIOS rejects the function
        {0x99, 0, 0, -1},
    };
    // For the CHS codes, LBA + count must stay below kChsLimit: 16450558 + 1 is accepted and
    // 16450558 + 2 is refused.
    for (const Case& c : cases)
        EXPECT_EQ(bios_disk_call(c.code, 0x80, buf.data(), c.count, c.lba), c.result)
            << std::hex << int(c.code) << " " << std::dec << c.lba;
    // Refused and failed calls count here too: none may leave a transfer block behind.
    EXPECT_EQ(vpc::allocated_blocks(), 1) << "only the packet buffer stays allocated";
}

TEST_F(GatewayTest, CopyRefusesEitherEndPastTheLimit) {
    attach(20000);
    disk::chsGeometry = {1024, 255, 63};
    // First only the destination reaches the limit (16450559 + 1), then only the source. The
    // result must be -1, because a status from 1 to 255 would mean that the BIOS had been asked.
    uint32_t dest = disk::kChsLimit - 1;
    EXPECT_EQ(bios_disk_call(0x30, 0x80, &dest, 1, 0), -1);
    dest = 5;
    EXPECT_EQ(bios_disk_call(0x30, 0x80, &dest, 1, disk::kChsLimit), -1);
}

TEST_F(GatewayTest, ExtendedWriteSendsPacketAndDataArrives) {
    attach(4096);
    std::vector<uint8_t> out(3 * 512), in(3 * 512);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(bios_disk_call(0x43, 0x80, out.data(), 3, 100), 0);
    const uint8_t* p = disk::dos_pointer(disk::packetBuffer);
    EXPECT_EQ(p[0] | p[1] << 8, 0x0010);
    EXPECT_EQ(p[2] | p[3] << 8, 3);
    EXPECT_EQ(p[4] | p[5] << 8, 0);
    uint16_t segment = uint16_t(p[6] | p[7] << 8);
    EXPECT_GE(segment, vpc::kFirstFreeSegment);
    // The transfer block has been given back by now, but nothing has been allocated since, so its
    // bytes can still be compared.
    EXPECT_EQ(std::memcmp(vpc::linear(segment * 16u, 512 * 3), out.data(), out.size()), 0);
    EXPECT_EQ(p[8] | p[9] << 8, 100);

    ASSERT_EQ(bios_disk_call(0x42, 0x80, in.data(), 3, 100), 0);
    EXPECT_EQ(in, out);
    // CHS read of the same sectors gives the same bytes.
    disk::chsGeometry = {vpc::hard_disk_geometry(0).cylinders, 16, 63};
    // Cleared so that bytes from the extended read cannot satisfy the next comparison. With 63
    // sectors per track, LBA 100 is cylinder 0, head 1, sector 38.
    std::fill(in.begin(), in.end(), 0);
    ASSERT_EQ(bios_disk_call(0x02, 0x80, in.data(), 3, 100), 0);
    EXPECT_EQ(in, out);
    // Copy through the BIOS, both forms.
    uint32_t dest = 2000;
    ASSERT_EQ(bios_disk_call(0x31, 0x80, &dest, 3, 100), 0);
    dest = 3000;
    // The source is where the first copy landed, so the read at 3000 matches only if both copies
    // worked.
    ASSERT_EQ(bios_disk_call(0x30, 0x80, &dest, 3, 2000), 0);
    std::fill(in.begin(), in.end(), 0);
    ASSERT_EQ(bios_disk_call(0x42, 0x80, in.data(), 3, 3000), 0);
    EXPECT_EQ(in, out);
}

TEST_F(GatewayTest, ParameterQueries) {
    attach(4194304);  // 2 GiB: 128 heads
    EXPECT_EQ(bios_disk_call(0x15, 0x80, nullptr, 0, 0), 3);
    EXPECT_EQ(bios_disk_call(0x15, 0x81, nullptr, 0, 0), 0);
    ASSERT_EQ(bios_disk_call(0x08, 0x80, nullptr, 0, 0), 0);
    const uint8_t* p = disk::dos_pointer(disk::packetBuffer);
    auto u32 = [&](int off) { return uint32_t(p[off] | p[off + 1] << 8 | p[off + 2] << 16 | p[off + 3] << 24); };
    // 4194304 / (128 x 63) gives 520 whole cylinders, or 4193280 sectors, 1024 fewer than the disk
    // has. The extended query further down reports the full count in the same place.
    EXPECT_EQ(u32(4), 520u);
    EXPECT_EQ(u32(8), 128u);
    EXPECT_EQ(u32(12), 63u);
    EXPECT_EQ(u32(16), 520u * 128 * 63);
    EXPECT_EQ(bios_disk_call(0x08, 0x81, nullptr, 0, 0), -1);
    EXPECT_EQ(bios_disk_call(0x41, 0x80, nullptr, 0, 0), 0);
    ASSERT_EQ(bios_disk_call(0x48, 0x80, nullptr, 0, 0), 0);
    EXPECT_EQ(u32(16), 4194304u);
    EXPECT_EQ(u32(20), 0u);
}

TEST_F(GatewayTest, NoConventionalMemoryFailsWithoutCallingTheBios) {
    attach(4096);
    uint16_t seg, sel, largest = 0;
    vpc::dpmi_allocate_dos(1, &seg, &sel, &largest);
    // A request this large must fail; it is made to learn the largest free block.
    ASSERT_FALSE(vpc::dpmi_allocate_dos(0xFFFF, &seg, &sel, &largest));
    // 20 paragraphs are 320 bytes, too few for even one 512-byte sector.
    ASSERT_TRUE(vpc::dpmi_allocate_dos(largest - 20, &seg, &sel));  // leaves 20 paragraphs
    std::vector<uint8_t> buf(512, 0xEE);
    EXPECT_EQ(bios_disk_call(0x42, 0x80, buf.data(), 1, 0), -1);
    EXPECT_EQ(buf[0], 0xEE);
}

TEST_F(GatewayTest, Win9xBracketsEveryHardDiskCallWithALock) {
    attach(4096);
    ASSERT_TRUE(vpc::set_host_profile("win9x"));
    // The gateway's host information follows the new profile only after detection runs again.
    dos::detect_host();
    ASSERT_EQ(dos::hostInfo.type, dos::kHostWin9x);
    std::vector<uint8_t> buf(512);
    ASSERT_EQ(bios_disk_call(0x42, 0x80, buf.data(), 1, 0), 0);
    EXPECT_EQ(vpc::volume_lock_log(), (std::vector<std::string>{"lock 80", "unlock 80"}));
    // Emptied so that the second comparison sees the failing call alone.
    vpc::clear_volume_lock_log();
    // A failed lock is the call's result; the unlock still happens, the BIOS is not called.
    vpc::set_volume_lock_error(0x05);
    EXPECT_EQ(bios_disk_call(0x42, 0x80, buf.data(), 1, 0), 5);
    EXPECT_EQ(vpc::volume_lock_log(), (std::vector<std::string>{"lock 80", "unlock 80"}));
    EXPECT_EQ(vpc::allocated_blocks(), 1);
}

}  // namespace
