// The before-images of partition saves: kept before the first write, put back after a save
// that stopped half way, refused when a sector changed, the ten newest kept.
#include "partitions/undo.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/scratch_disk.h"

namespace {

using namespace partitions;

constexpr uint32_t kHeads = 16, kSpt = 63, kCyls = 100;
constexpr uint64_t kSectors = uint64_t(kHeads) * kSpt * kCyls;

class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = dir_.file("disk.img");
        keep_ = dir_.file("prog");
        ASSERT_EQ(system(("mkdir '" + keep_ + "' && truncate -s " + std::to_string(kSectors * 512) + " '" + image_ +
                          "' && printf 'label: dos\\nd1 : start=2048, size=20480, type=6\\n"
                          "d2 : start=30000, size=40000, type=5\\nd5 : start=32048, size=10240, type=83\\n' | "
                          "sfdisk -q --no-reread --no-tell-kernel '" + image_ + "' >/dev/null 2>&1")
                             .c_str()),
                  0);
        ASSERT_TRUE(testing_support::attach_images({image_}, kSectors, {kCyls, kHeads, kSpt}));
        original_ = head();
    }
    void TearDown() override {
        vpc::set_fault_hook(nullptr);
        vpc::reset();
        disk::disks_reset();
    }
    // The sectors a save of this layout touches: sector 0, the block, the chain.
    std::vector<uint8_t> head() {
        std::vector<uint8_t> out = testing_support::read_sectors(0, 0, 3);
        for (uint32_t lba = 30000; lba < 32100; lba += 60) {
            const std::vector<uint8_t> part = testing_support::read_sectors(0, lba, 60);
            EXPECT_EQ(part.size(), 60u * 512);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
    disk::DiskInfo* d() { return disk::disk_at(0); }
    // Deletes unit 0 and saves through the journal.
    int32_t save_change(int32_t type = 0x0B) {
        EXTENT_CONFIG layout;
        EXPECT_GE(layout.load(0), 0);
        layout.findId(0)->type = type;
        layout.flags |= EXTENT_CONFIG::kChanged;
        UndoJournal journal(keep_);
        return layout.save(0, &journal);
    }

    testing_support::ScratchDir dir_;
    std::string image_, keep_;
    std::vector<uint8_t> original_;
};

TEST_F(Undo, ASaveThatStoppedHalfWayIsPutBack) {
    // The third write (the configuration block) fails: the chain is new, sector 0 old.
    static int writes;
    writes = 0;
    vpc::set_fault_hook([](uint8_t, uint64_t, uint32_t, bool write) -> uint8_t {
        return write && ++writes == 3 ? 0x04 : 0;
    });
    EXPECT_EQ(save_change(), 0x04);
    vpc::set_fault_hook(nullptr);
    EXPECT_NE(head(), original_);
    ASSERT_EQ(list_undo(keep_, d()).size(), 1u);
    EXPECT_EQ(undo_last(keep_, d()), kUndone);
    EXPECT_EQ(head(), original_);
    EXPECT_EQ(undo_last(keep_, d()), kUndoNothing);
}

TEST_F(Undo, ChangedSectorsAreNotOverwritten) {
    ASSERT_EQ(save_change(), 0);
    std::vector<uint8_t> mbr = testing_support::read_sectors(0, 0, 1);
    mbr[446 + 4] = 0x83;  // another tool retypes unit 0
    ASSERT_TRUE(testing_support::write_sectors(0, 0, mbr.data(), 1));
    const std::vector<uint8_t> now = head();
    uint32_t changed = 99;
    EXPECT_EQ(undo_last(keep_, d(), &changed), kUndoChanged);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(head(), now);
}

TEST_F(Undo, TheTenNewestSavesAreKeptAndUndoneInTurn) {
    std::vector<std::vector<uint8_t>> states{head()};
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(save_change(0x10 + i), 0);
        states.push_back(head());
    }
    std::vector<UndoSave> saves = list_undo(keep_, d());
    ASSERT_EQ(saves.size(), size_t(kUndoKept));
    EXPECT_EQ(saves.front().sequence, 12u);
    EXPECT_EQ(saves.back().sequence, 3u);
    for (int i = 12; i > 2; --i) {
        ASSERT_EQ(undo_last(keep_, d()), kUndone) << i;
        EXPECT_EQ(head(), states[size_t(i - 1)]) << i;
    }
    EXPECT_EQ(undo_last(keep_, d()), kUndoNothing);
}

TEST_F(Undo, WithoutAKeptCopyNothingIsWritten) {
    // Another run holds the lock, then the directory cannot take files.
    int fd = open((keep_ + "/ptundo.lck").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(save_change(), -4);
    EXPECT_EQ(head(), original_);
    EXPECT_EQ(undo_last(keep_, d()), kUndoBusy);
    close(fd);
    keep_ = dir_.file("missing");
    EXPECT_EQ(save_change(), -4);
    EXPECT_EQ(head(), original_);
}

}  // namespace

namespace {

TEST(UndoFile, TheFuzzSeedIsOneWholeSaveAndAnyDamageTurnsItDown) {
    std::vector<uint8_t> data;
    {
        FILE* f = fopen(VS_SOURCE_DIR "/partitions/fuzz/corpus/undo/one_record", "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while ((c = fgetc(f)) != EOF) data.push_back(uint8_t(c));
        fclose(f);
    }
    partitions::UndoSave save;
    ASSERT_TRUE(partitions::parse_undo_file(data, "0123456789abcdef", &save));
    ASSERT_EQ(save.records.size(), 1u);
    EXPECT_EQ(save.records[0].after[446 + 4], 0x83);
    EXPECT_FALSE(partitions::parse_undo_file(data, "fedcba9876543210", &save)) << "another disk's";
    for (size_t at : {size_t(0), size_t(60), data.size() / 2, data.size() - 1}) {
        std::vector<uint8_t> bad = data;
        bad[at] ^= 0x40;
        EXPECT_FALSE(partitions::parse_undo_file(bad, "0123456789abcdef", &save)) << at;
    }
    data.pop_back();
    EXPECT_FALSE(partitions::parse_undo_file(data, "0123456789abcdef", &save));
}

}  // namespace
