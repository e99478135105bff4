// The before-images of partition saves: kept before the first write, put back after a save
// that stopped half way, refused when a sector changed, the ten newest kept.
#include "partitions/undo.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk/undo_records.h"
#include "partitions/layout_test.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"

namespace {

using namespace partitions;
using layout_testing::table_sector;

constexpr uint32_t kHeads = 16, kSpt = 63, kCyls = 100;
// 16 * 63 * 100 = 100800 sectors, so the extended partition, which ends at 70000, lies well inside
// the disk.
constexpr uint64_t kSectors = uint64_t(kHeads) * kSpt * kCyls;
constexpr vpc::Geometry kGeometry{kCyls, kHeads, kSpt};

class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        image_ = dir_.file("disk.img");
        keep_ = dir_.subdir("prog");
        // Unit 0, and an extended partition at 30000 with one logical partition.
        ASSERT_TRUE(test_support::attach_images(disks_, {image_}, kSectors, kGeometry));
        const auto mbr = table_sector({{2048, 20480, 0x06}, {30000, 40000, 0x05}}, 0, kGeometry);
        const auto ebr = table_sector({{2048, 10240, 0x83}}, 30000, kGeometry);
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, mbr.data(), 1));
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 30000, ebr.data(), 1));
        original_ = head();
    }
    // The sectors a save of this layout touches: sector 0, the block, the chain.
    std::vector<uint8_t> head() {
        std::vector<uint8_t> out = test_support::read_sectors(disks_, 0, 0, 3);
        for (uint32_t lba = 30000; lba < 32100; lba += 60) {
            const std::vector<uint8_t> part = test_support::read_sectors(disks_, 0, lba, 60);
            EXPECT_EQ(part.size(), 60u * 512);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
    disk::DiskHandle d() { return disk::DiskHandle(disks_, 0); }
    // Retypes unit 0 (and the logical partition) and saves through the journal.
    Result save_change(int32_t type = 0x0B, int32_t logicalType = -1) {
        EXTENT_CONFIG layout;
        EXPECT_GE(layout.load(disk::DiskHandle(disks_, 0)), 0);
        layout.findId(0)->type = type;
        if (logicalType >= 0) layout.findId(101)->type = logicalType;
        layout.flags |= EXTENT_CONFIG::kChanged;
        UndoJournal journal(keep_, config::Clock());
        return layout.save(disk::DiskHandle(disks_, 0), &journal);
    }

    test_support::ScratchDir dir_{"undo_test"};
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
    std::string image_, keep_;
    std::vector<uint8_t> original_;
    const config::Catalogues texts_{};  // no catalogue: the English
};

TEST_F(Undo, ASaveThatStoppedHalfWayIsPutBack) {
    // The logical partition and unit 0 change type; the second write (sector 0) fails: the
    // chain is new, sector 0 old.
    {
        int writes = 0;
        test_support::FaultGuard faults([&writes](uint8_t, uint64_t, uint32_t, bool write) -> uint8_t {
            return write && ++writes == 2 ? 0x04 : 0;
        });
        EXPECT_EQ(save_change(0x0B, 0x07).bios(), 0x04);
    }
    EXPECT_NE(head(), original_);
    ASSERT_EQ(list_undo(texts_, keep_, d()).size(), 1u);
    EXPECT_EQ(undo_last(texts_, keep_, d()), kUndone);
    EXPECT_EQ(head(), original_);
    EXPECT_EQ(undo_last(texts_, keep_, d()), kUndoNothing);
}

// A save is dated by the clock its journal is given (the run's), not the host's.
TEST_F(Undo, ASaveIsDatedByTheRunsClock) {
    EXTENT_CONFIG layout;
    ASSERT_GE(layout.load(d()), 0);
    layout.findId(0)->type = 0x0B;
    layout.flags |= EXTENT_CONFIG::kChanged;
    UndoJournal journal(keep_, config::Clock::fixed(1800000000));
    ASSERT_TRUE(layout.save(d(), &journal).ok());
    const std::vector<UndoSave> saves = list_undo(texts_, keep_, d());
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].time, 1800000000);
}

TEST_F(Undo, ChangedSectorsAreNotOverwritten) {
    ASSERT_TRUE(save_change().ok());
    std::vector<uint8_t> mbr = test_support::read_sectors(disks_, 0, 0, 1);
    mbr[446 + 4] = 0x83;  // another tool retypes unit 0
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, mbr.data(), 1));
    const std::vector<uint8_t> now = head();
    uint32_t changed = 99;
    EXPECT_EQ(undo_last(texts_, keep_, d(), &changed), kUndoChanged);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(head(), now);
}

TEST_F(Undo, TheTenNewestSavesAreKeptAndUndoneInTurn) {
    std::vector<std::vector<uint8_t>> states{head()};
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(save_change(0x10 + i).ok());
        states.push_back(head());
    }
    std::vector<UndoSave> saves = list_undo(texts_, keep_, d());
    ASSERT_EQ(saves.size(), size_t(kUndoKept));
    EXPECT_EQ(saves.front().sequence, 12u);
    EXPECT_EQ(saves.back().sequence, 3u);
    for (int i = 12; i > 2; --i) {
        ASSERT_EQ(undo_last(texts_, keep_, d()), kUndone) << i;
        EXPECT_EQ(head(), states[size_t(i - 1)]) << i;
    }
    EXPECT_EQ(undo_last(texts_, keep_, d()), kUndoNothing);
}

// The file name is only a hash of the disk's identity: a save under this disk's name whose
// record names another disk (here the image's inode changed, the checksum made anew) is
// left out and, being the newest, stops the undo with both disks named.
TEST_F(Undo, SaveMadeOnAnotherDiskIsNeverUndone) {
    ASSERT_TRUE(save_change(0x0B).ok());
    ASSERT_TRUE(save_change(0x0C).ok());
    const std::vector<uint8_t> saved = head();
    std::vector<UndoSave> saves = list_undo(texts_, keep_, d());
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_TRUE(saves.front().hasDisk);
    std::vector<uint8_t> data = test_support::read_file(saves.front().file);
    const size_t record = data.size() - sizeof(disk::UndoFileTail) - sizeof(disk::IdentityRecord);
    disk::IdentityRecord id = disk::load_record<disk::IdentityRecord>(data.data() + record);
    id.inode.set(id.inode.get() + 1);
    disk::store_record(data.data() + record, id);
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i + sizeof(disk::UndoFileTail) < data.size(); ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    disk::UndoFileTail tail;
    tail.checksum.set(h);
    disk::store_record(data.data() + data.size() - sizeof tail, tail);
    ASSERT_TRUE(test_support::write_file(saves.front().file, data));

    int damaged = -1;
    UndoForeign foreign;
    saves = list_undo(texts_, keep_, d(), &damaged, &foreign);
    EXPECT_EQ(damaged, 0);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.front().sequence, 1u);
    EXPECT_EQ(foreign.count, 1);
    EXPECT_EQ(foreign.newest, 2u);
    EXPECT_NE(foreign.why.find("it belongs to model \"VIRTUAL DISK disk.img\""), std::string::npos) << foreign.why;
    EXPECT_NE(foreign.why.find("; this disk is"), std::string::npos) << foreign.why;
    EXPECT_EQ(undo_last(texts_, keep_, d()), kUndoForeign);
    EXPECT_EQ(head(), saved);
}

TEST_F(Undo, WithoutAKeptCopyNothingIsWritten) {
    // Another run holds the lock, then the directory cannot take files.
    int fd = open((keep_ + "/ptundo.lck").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(save_change().is("Prtn.refuse.undo"));
    EXPECT_EQ(head(), original_);
    EXPECT_EQ(undo_last(texts_, keep_, d()), kUndoBusy);
    close(fd);
    keep_ = dir_.file("missing");
    EXPECT_TRUE(save_change().is("Prtn.refuse.undo"));
    EXPECT_EQ(head(), original_);
}

}  // namespace

namespace {

TEST(UndoFile, TheFuzzSeedIsOneWholeSaveAndAnyDamageTurnsItDown) {
    std::vector<uint8_t> data = test_support::read_file(VS_SOURCE_DIR "/partitions/fuzz/corpus/undo/one_record");
    ASSERT_FALSE(data.empty());
    partitions::UndoSave save;
    ASSERT_TRUE(partitions::parse_undo_file(data, "0123456789abcdef", &save));
    ASSERT_EQ(save.records.size(), 1u);
    EXPECT_EQ(save.records[0].after[446 + 4], 0x83);
    // The bytes are the same undamaged ones, so only the comparison of the key can turn them down.
    EXPECT_FALSE(partitions::parse_undo_file(data, "fedcba9876543210", &save)) << "another disk's";
    // The first offset hits the magic and the last one the tail. A single changed byte ahead of
    // the tail always alters the FNV-1a sum, since each step maps different values to different
    // results.
    for (size_t at : {size_t(0), size_t(60), data.size() / 2, data.size() - 1}) {
        std::vector<uint8_t> bad = data;
        bad[at] ^= 0x40;
        EXPECT_FALSE(partitions::parse_undo_file(bad, "0123456789abcdef", &save)) << at;
    }
    // One byte less moves the place where the tail is looked for, so the sum is read from shifted
    // bytes and covers a shorter body.
    data.pop_back();
    EXPECT_FALSE(partitions::parse_undo_file(data, "0123456789abcdef", &save));
}

}  // namespace
