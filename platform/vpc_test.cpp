/*
 * Exercises the simulated PC through its public calls: conventional memory blocks and their
 * selectors, disk geometry, INT 13h and fault rules. The INT 13h tests fill a register block, pass
 * it to simulate_interrupt and read carry and AH back from the same block, while sector data
 * travels through simulated memory reached with vpc::linear. The machine is shared between calls,
 * so the fixture guards it for each test, and a disk must be attached before drive 80h can answer.
 * The fault rules need no machine: there the parsed hook is called directly.
 */
#include "platform/vpc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "tests/support/machine.h"
#include "tests/support/scratch.h"

namespace {

class VpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
    }
    // Ownership of the disk moves to the machine. A failed open is recorded with EXPECT, because
    // ASSERT can't be used in a function that returns a value, so the test runs on.
    std::string image(uint64_t sectors) {
        std::string path = dir_ + "/disk.img";
        std::string err;
        auto disk = vpc::open_image(path, true, sectors, &err);
        EXPECT_TRUE(disk) << err;
        vpc::attach_hard_disk(std::move(disk));
        return path;
    }
    // Declared before machine_ because members are destroyed in reverse order: the directory has
    // to outlive the images opened in it.
    test_support::ScratchDir scratch_{"vpc_test"};
    test_support::MachineGuard machine_;  // lets go of the images first
    std::string dir_;
};

TEST_F(VpcTest, ConventionalMemoryRunsOutAndComesBack) {
    const uint32_t total = vpc::free_paragraphs();
    EXPECT_EQ(total, uint32_t(vpc::kEndSegment - vpc::kFirstFreeSegment));
    uint16_t seg1, sel1, seg2, sel2, largest = 0;
    ASSERT_TRUE(vpc::dpmi_allocate_dos(0x8000, &seg1, &sel1));
    EXPECT_EQ(seg1, vpc::kFirstFreeSegment);
    // Refused only while total stays below 0xA000 paragraphs: the first block took 0x8000, so less
    // than 0x2000 is left, and largest reports that rest.
    EXPECT_FALSE(vpc::dpmi_allocate_dos(0x2000, &seg2, &sel2, &largest));
    EXPECT_EQ(largest, total - 0x8000);
    ASSERT_TRUE(vpc::dpmi_allocate_dos(largest, &seg2, &sel2));
    EXPECT_EQ(vpc::free_paragraphs(), 0u);
    EXPECT_TRUE(vpc::dpmi_free_dos(sel1));
    EXPECT_FALSE(vpc::dpmi_free_dos(sel1));
    // The freed hole is found again.
    uint16_t seg3, sel3;
    ASSERT_TRUE(vpc::dpmi_allocate_dos(2, &seg3, &sel3));
    EXPECT_EQ(seg3, vpc::kFirstFreeSegment);
    // sel2 still names a live block, while sel1 was freed and may come back.
    EXPECT_NE(sel3, sel2);
}

TEST_F(VpcTest, LbaAssistedGeometryBySize) {
    // Heads grow until the cylinders fit in 1024, and a part cylinder is dropped: 4194304 sectors
    // give 1040 cylinders with 64 heads, so 128 are taken, and 4194304 / (128 * 63) is 520. At 255
    // heads growth stops, so 1044 cylinders stand.
    struct Case {
        uint64_t total;
        uint32_t heads, cylinders;
    } cases[] = {
        {20480, 16, 20},
        {1024ull * 16 * 63, 16, 1024},
        {1024ull * 16 * 63 + 1, 32, 512},
        {4194304, 128, 520},    // 2 GiB
        {16777216, 255, 1044},  // 8 GiB
    };
    for (const Case& c : cases) {
        vpc::Geometry g = vpc::lba_assisted_geometry(c.total);
        EXPECT_EQ(g.sectors, 63u) << c.total;
        EXPECT_EQ(g.heads, c.heads) << c.total;
        EXPECT_EQ(g.cylinders, c.cylinders) << c.total;
    }
}

TEST_F(VpcTest, Int13ReadsAndWritesThroughBothForms) {
    std::string path = image(4194304);
    vpc::RealModeRegs r{};
    // Function 08h caps cylinders at 1024 and reports heads - 1.
    r.set_ah(0x08);
    r.set_dl(0x80);
    vpc::simulate_interrupt(0x13, r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(r.dh(), 127);
    // The top two bits of CL belong to the cylinder number, so they are masked off.
    EXPECT_EQ(r.cl() & 0x3F, 63);
    EXPECT_EQ(r.dl(), 1);

    // Write sector 64 (cylinder 0, head 1, sector 1) with CHS, read it back with LBA.
    uint8_t* buf = vpc::linear(0x20000, 512);
    std::memset(buf, 0x5A, 512);
    r = {};
    r.set_ah(0x03);
    r.set_al(1);
    r.set_ch(0);
    r.set_cl(1);
    // With 128 heads this is LBA (0 * 128 + 1) * 63 + 0 = 63, the number the packet carries in
    // byte 8.
    r.set_dh(1);
    r.set_dl(0x80);
    r.es = 0x2000;
    vpc::simulate_interrupt(0x13, r);
    ASSERT_FALSE(r.carry()) << int(r.ah());

    uint8_t* packet = vpc::linear(0x30000, 16);
    std::memset(packet, 0, 16);
    packet[0] = 16;
    packet[2] = 1;
    packet[7] = 0x40;  // segment 4000h
    packet[8] = 63;
    // Cleared first, so that a 5Ah found here can only have come from the disk.
    std::memset(vpc::linear(0x40000, 512), 0, 512);
    r = {};
    r.set_ah(0x42);
    r.set_dl(0x80);
    r.ds = 0x3000;
    vpc::simulate_interrupt(0x13, r);
    ASSERT_FALSE(r.carry()) << int(r.ah());
    EXPECT_EQ(vpc::linear(0x40000)[0], 0x5A);
    EXPECT_EQ(vpc::linear(0x40000)[511], 0x5A);

    // Past the end: sector not found.
    packet[8] = 0;
    packet[10] = 0x40;  // LBA 0x400000 = 4194304
    r = {};
    r.set_ah(0x42);
    r.set_dl(0x80);
    r.ds = 0x3000;
    vpc::simulate_interrupt(0x13, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ah(), 0x04);
}

TEST_F(VpcTest, SelectorsOfLiveBlocksAreNotHandedOutAgain) {
    uint16_t seg, held, sel;
    ASSERT_TRUE(vpc::dpmi_allocate_dos(2, &seg, &held));
    // Enough short-lived blocks for the selector counter to wrap more than once.
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(vpc::dpmi_allocate_dos(100, &seg, &sel));
        // If a live selector came round again, the free below could release the wrong block.
        ASSERT_NE(sel, held) << i;
        ASSERT_TRUE(vpc::dpmi_free_dos(sel));
    }
    EXPECT_NE(vpc::selector_base(held), nullptr);
    EXPECT_EQ(vpc::allocated_blocks(), 1);
}

TEST_F(VpcTest, ReadOnlyImageAnswersWriteProtect) {
    std::string path = dir_ + "/ro.img";
    { std::ofstream(path) << std::string(512 * 100, '\0'); }
    std::string err;
    auto disk = vpc::open_image_read_only(path, &err);
    ASSERT_TRUE(disk) << err;
    EXPECT_FALSE(disk->writable());
    vpc::attach_hard_disk(std::move(disk));
    vpc::RealModeRegs r{};
    r.set_ah(0x03);
    r.set_al(1);
    // With CH and DH at 0 this is the first sector, well inside the image, so a bad address can't
    // explain the refusal.
    r.set_cl(1);
    r.set_dl(0x80);
    r.es = 0x2000;
    vpc::simulate_interrupt(0x13, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ah(), 0x03);
}

TEST_F(VpcTest, MissingDrivesAndFunctions) {
    vpc::RealModeRegs r{};
    r.set_ah(0x08);
    r.set_dl(0x80);
    vpc::simulate_interrupt(0x13, r);
    EXPECT_TRUE(r.carry());
    r = {};
    r.set_ah(0x15);
    r.set_dl(0x81);
    vpc::simulate_interrupt(0x13, r);
    // For function 15h a missing drive is an answer, AH = 0, and not an error as it is for 08h.
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ah(), 0);
    // With a disk attached, the refusal below is about the function and not the drive.
    image(1000);
    r = {};
    r.set_ah(0x77);
    r.set_dl(0x80);
    vpc::simulate_interrupt(0x13, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ah(), 0x01);
}

TEST(FaultRules, WhichWritesFail) {
    struct Case {
        const char* rule;
        const char* statuses;  // of six writes to sector 5 of 80h, in hex pairs; "" refused
    };
    // A number after the status limits how many writes fail, and "3+1" lets three pass before one
    // fails. With two rules, the first answers two writes with 10 and the second takes the
    // remaining four.
    const Case cases[] = {
        {"80:w:*:cc", "cccccccccccc"},
        {"80:w:*:cc:2", "cccc00000000"},
        {"80:w:*:cc:3+1", "000000cc0000"},  // the fourth write only
        {"80:w:5:10:0+2,80:w:*:cc", "1010cccccccc"},
        {"80:r:*:cc", "000000000000"},
        {"81:w:*:cc", "000000000000"},
        {"80:w:*:trace", "000000000000"},
        {"80:w:*:kill:1+1", ""},
        {"80:w:*:cc:x+1", ""},
        {"80:w:*:cc:+", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        vpc::FaultHook hook;
        std::string error;
        const bool parsed = vpc::parse_faults(c.rule, &hook, &error);
        // An empty status string marks a rule the parser must refuse.
        ASSERT_EQ(parsed, c.statuses[0] != 0) << error;
        if (!parsed) continue;
        std::string got;
        // The answer depends on how many calls went before, so all six go to one hook.
        for (int i = 0; i < 6; ++i) {
            char two[3];
            snprintf(two, sizeof two, "%02x", hook(0x80, 5, 1, true));
            got += two;
        }
        EXPECT_EQ(got, c.statuses);
    }
}

}  // namespace
