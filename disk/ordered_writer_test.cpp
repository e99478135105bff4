// The ordered writer on a scratch image: every write of a plan failed in turn, writes that
// lie, and the invalidation of an old commit sector.
#include "disk/ordered_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disk/records.h"
#include "tests/support/machine.h"

namespace {

using test_support::Bytes;

// Gives each test a newly attached scratch image and `d`, a pointer into `disks_`. Tests rely on
// sectors they have not written reading as zeros.
class OrderedWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(test_support::attach_images(disks_, {dir.file("disk.img")}, 4096));
        d = disks_.at(0);
        ASSERT_NE(d, nullptr);
    }
    Bytes filled(uint32_t sectors, uint8_t value) { return Bytes(size_t(sectors) * 512, value); }
    test_support::MachineGuard machine;
    disk::DiskTable disks_;
    test_support::ScratchDir dir{"ordered"};
    const disk::DiskInfo* d = nullptr;
};

// Fails the n-th write transfer (1-based) with `status`; 0 fails none.
vpc::FaultHook fail_write(int n, uint8_t status, int* seen) {
    return [n, status, seen](uint8_t, uint64_t, uint32_t, bool write) -> uint8_t {
        // Read-backs pass without being counted, so `n` numbers the plan's writes alone.
        if (!write) return 0;
        // The count is raised before it is compared, so the first write is 1 and `n` = 0 never
        // matches.
        return ++*seen == n ? status : 0;
    };
}

// Runs the same plan five times: once with no fault, then with write 1, 2, 3 and 4 failing in
// turn. Afterwards the disk must hold the writes before the failure and the old contents from
// there on.
TEST_F(OrderedWriterTest, EachFailedWriteStopsThePlanBeforeItsCommit) {
    // Two small writes, one that goes the bulk way, and sector 0 as the commit point.
    const Bytes a = filled(1, 0xA1), b = filled(2, 0xB2), big = filled(300, 0xC3), top = filled(1, 0xD4);
    // 300 sectors is above the writer's bulk limit of 128, while the other three stay below it, so
    // both transfer routes meet a fault.
    const std::vector<disk::PlannedWrite> plan = {
        {10, 1, a.data()}, {20, 2, b.data()}, {100, 300, big.data()}, {0, 1, top.data()}};
    const Bytes old0 = filled(1, 0x11);
    for (int n = 0; n <= int(plan.size()); ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " fails");
        // Each round starts from known contents, 0x11 in sector 0 and zeros in the other targets,
        // so data left by the round before cannot pass for a write of this one.
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, old0.data(), 1));
        for (const auto& w : plan) {
            if (w.lba == 0) continue;
            ASSERT_TRUE(test_support::write_sectors(disks_, 0, w.lba, filled(w.count, 0).data(), w.count));
        }
        int seen = 0;
        // A new writer each round, since a failed status is never reset.
        disk::OrderedWriter writer(d);
        {
            test_support::FaultGuard faults(fail_write(n, 0xCC, &seen));
            writer.run(plan);
        }
        EXPECT_EQ(writer.status(), n == 0 ? 0 : 0xCC);
        EXPECT_EQ(writer.committed(), n == 0);
        EXPECT_EQ(seen, n == 0 ? int(plan.size()) : n);  // nothing tried after the failure
        for (size_t i = 0; i < plan.size(); ++i) {
            const auto& w = plan[i];
            const Bytes now = test_support::read_sectors(disks_, 0, w.lba, w.count);
            // `i` counts from 0 and `n` from 1. With `n` = 3, entries 0 and 1 are written; entry
            // 2, the bulk write, must still read as zeros and sector 0 as 0x11.
            const bool written = n == 0 || int(i) + 1 < n;
            const Bytes want(static_cast<const uint8_t*>(w.data),
                             static_cast<const uint8_t*>(w.data) + size_t(w.count) * 512);
            if (written) EXPECT_EQ(now, want) << "write " << i + 1;
            else EXPECT_EQ(now, w.lba == 0 ? old0 : filled(w.count, 0)) << "write " << i + 1;
        }
    }
}

TEST_F(OrderedWriterTest, AWriteThatDoesNotTakeStopsLikeAFailedOne) {
    const Bytes a = filled(1, 0xA1), top = filled(1, 0xD4);
    disk::OrderedWriter writer(d);
    {
        // The fault reports no error for sector 7, so only the comparison after the read-back can
        // notice that the data did not arrive.
        test_support::FaultGuard faults([](uint8_t, uint64_t lba, uint32_t, bool write) -> uint8_t {
            return write && lba == 7 ? vpc::kLostWrite : 0;
        });
        EXPECT_EQ(writer.write(7, 1, a.data()), disk::kNotAsWritten);
        // The commit returns the status kept from the write to sector 7, and sector 0 stays zero.
        EXPECT_EQ(writer.commit(0, 1, top.data()), disk::kNotAsWritten);
    }
    EXPECT_FALSE(writer.committed());
    EXPECT_EQ(writer.writes(), 1u);
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 1), filled(1, 0));
}

TEST_F(OrderedWriterTest, NothingIsWrittenAfterTheCommit) {
    const Bytes a = filled(1, 0xA1);
    disk::OrderedWriter writer(d);
    // A commit needs no earlier write; it only needs that none has failed.
    EXPECT_EQ(writer.commit(0, 1, a.data()), 0);
    EXPECT_NE(writer.write(5, 1, a.data()), 0);
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 5, 1), filled(1, 0));
}

TEST_F(OrderedWriterTest, InvalidateClearsSignatureAndParameterBlock) {
    // A filler other than zero makes each cleared byte stand out from those that must be kept.
    Bytes boot = filled(1, 0x5C);
    disk::set_boot_signature(boot.data());
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 63, boot.data(), 1));
    disk::OrderedWriter writer(d);
    EXPECT_EQ(writer.invalidate(63), 0);
    EXPECT_EQ(writer.writes(), 1u);
    const Bytes now = test_support::read_sectors(disks_, 0, 63, 1);
    ASSERT_EQ(now.size(), 512u);
    EXPECT_FALSE(disk::has_boot_signature(now.data()));
    for (size_t i = 0; i < 512; ++i) {
        // Byte 89 is the last one cleared in the parameter block and byte 90 the first kept; 510
        // and 511 hold the signature.
        const bool cleared = (i >= 11 && i < 90) || i >= 510;
        ASSERT_EQ(now[i], cleared ? 0 : 0x5C) << "byte " << i;
    }
    // A sector that is no boot sector any more is not written again.
    EXPECT_EQ(writer.invalidate(63), 0);
    // Still 1, because the cleared copy equals the sector just read and `invalidate` returns
    // before it writes.
    EXPECT_EQ(writer.writes(), 1u);
}

}  // namespace
