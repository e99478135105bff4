#include "disk/move_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disk/handle.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"

namespace {

using disk::MoveJournal;
using test_support::Bytes;

// A move of 100 sectors down by 10: a slot holds up to 4 sectors.
MoveJournal move_down() {
    MoveJournal j;
    j.diskSectors = 4096;
    j.diskSerial = "S1";
    j.oldFirst = 1000;
    j.oldLast = 1099;
    j.newFirst = 990;
    j.newLast = 1089;
    j.forward = true;
    j.chunk = 14;
    j.capacity = 4;
    return j;
}

std::vector<uint8_t> sectors(uint8_t fill, uint32_t n) { return std::vector<uint8_t>(512 * size_t(n), fill); }

// Slot k's first byte in the file, and the first byte of its held sectors.
uint64_t slot_at(uint32_t k) { return disk::kMoveHeadBytes + k * uint64_t(512 * 5); }

// Journals of version 3 are still finished; version 4 differs only in its slots' check.
class Journal : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    MoveJournal move() const {
        MoveJournal j = move_down();
        j.version = GetParam();
        return j;
    }
    std::string path() const { return dir_.file("move.jnl"); }
    // Two slots written: sequence 1 (done 14, holding 0x11) in slot 1, sequence 2 (done
    // 28, holding 0x22) in slot 0.
    void two_slots() {
        std::remove(path().c_str());
        disk::MoveJournalFile f;
        ASSERT_TRUE(f.create(path(), move(), true));
        const auto a = sectors(0x11, 4), b = sectors(0x22, 3);
        ASSERT_TRUE(f.commit(14, false, 1014, a.data(), 4));
        ASSERT_TRUE(f.commit(28, false, 1028, b.data(), 3));
    }
    void flip(uint64_t at) {
        Bytes b = test_support::read_file(path());
        ASSERT_LT(at, b.size());
        b[size_t(at)] ^= 0x40;
        ASSERT_TRUE(test_support::write_file(path(), b));
    }
    test_support::ScratchDir dir_{"move_journal"};
};

TEST_P(Journal, TheNewestWholeSlotCounts) {
    struct Case {
        const char* name;
        std::vector<uint64_t> damage;  // bytes flipped
        uint32_t sequence, done, heldLba;
        uint8_t held;
        uint32_t count;
    } cases[] = {
        {"both whole", {}, 2, 28, 1028, 0x22, 3},
        {"the newer one torn in its held sectors", {slot_at(0) + 512 + 700}, 1, 14, 1014, 0x11, 4},
        {"the newer one torn in its head", {slot_at(0) + 12}, 1, 14, 1014, 0x11, 4},
        {"the older one torn", {slot_at(1) + 512 + 3}, 2, 28, 1028, 0x22, 3},
        {"both torn: the head's own state", {slot_at(0) + 9, slot_at(1) + 9}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(two_slots());
        for (uint64_t at : c.damage) ASSERT_NO_FATAL_FAILURE(flip(at));
        MoveJournal j;
        ASSERT_EQ(disk::read_move_journal(path(), &j), 0);
        EXPECT_EQ(j.sequence, c.sequence);
        EXPECT_EQ(j.done, c.done);
        EXPECT_FALSE(j.copied);
        EXPECT_EQ(j.heldLba, c.heldLba);
        EXPECT_EQ(j.held, sectors(c.held, c.count));
    }
}

TEST_P(Journal, AnotherMoveNeverReplacesAWaitingJournal) {
    ASSERT_NO_FATAL_FAILURE(two_slots());
    disk::MoveJournalFile f;
    EXPECT_FALSE(f.create(path(), move(), true));
    MoveJournal j;
    ASSERT_EQ(disk::read_move_journal(path(), &j), 0);
    EXPECT_EQ(j.done, 28u);
}

TEST_P(Journal, GoingOnWritesTheOtherSlotAndEndsCopied) {
    ASSERT_NO_FATAL_FAILURE(two_slots());
    MoveJournal j;
    ASSERT_EQ(disk::read_move_journal(path(), &j), 0);
    disk::MoveJournalFile f;
    ASSERT_TRUE(f.reopen(path(), j));
    ASSERT_TRUE(f.commit(100, true, 0, nullptr, 0));
    // The slot of sequence 2 is kept beside the new one.
    ASSERT_NO_FATAL_FAILURE(flip(slot_at(1) + 9));
    ASSERT_EQ(disk::read_move_journal(path(), &j), 0);
    EXPECT_EQ(j.sequence, 2u);
    ASSERT_NO_FATAL_FAILURE(flip(slot_at(1) + 9));
    ASSERT_EQ(disk::read_move_journal(path(), &j), 0);
    EXPECT_EQ(j.sequence, 3u);
    EXPECT_TRUE(j.copied);
    EXPECT_TRUE(j.held.empty());
}

TEST_P(Journal, ASlotWrittenBesideTheDisksFlushGoesOnFromTheChunkBeforeIt) {
    // Down by 10 in chunks of 14, each slot holding every sector of the old range that its
    // chunk covers: the first 4 of chunk 1 (0x11), then the last 10 of chunk 1 and the
    // first 4 of chunk 2 (0x22). The second slot was made durable beside the flush of
    // chunk 1, so a restart begins at 0.
    MoveJournal m = move();
    m.capacity = 14;
    const uint64_t slot_bytes = 512 * 15;
    struct Case {
        const char* name;
        uint32_t secondLba, secondDurable;
        uint64_t damage;  // a byte flipped, or 0
        int result;
        uint32_t done, heldLba, count11, count22;
    } cases[] = {
        {"both whole", 1004, 0, 0, 0, 0, 1000, 4, 14},
        {"the older one torn: the newer one was begun after chunk 1 reached the disk", 1004, 0,
         disk::kMoveHeadBytes + slot_bytes + 9, 0, 14, 1004, 0, 14},
        {"the newer one torn", 1004, 0, disk::kMoveHeadBytes + 9, 0, 0, 1000, 4, 0},
        {"the older one ends elsewhere", 1004, 5, 0, 2, 0, 0, 0, 0},
        {"held sectors apart", 1006, 0, 0, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path().c_str());
        {
            disk::MoveJournalFile f;
            ASSERT_TRUE(f.create(path(), m, true));
            const auto a = sectors(0x11, 4), b = sectors(0x22, 14);
            ASSERT_TRUE(f.commit(0, false, 1000, a.data(), 4));
            ASSERT_TRUE(f.commit(14, false, c.secondLba, b.data(), 4, c.secondDurable, b.data(), 10));
        }
        if (c.damage) {
            ASSERT_NO_FATAL_FAILURE(flip(c.damage));
        }
        MoveJournal j;
        ASSERT_EQ(disk::read_move_journal(path(), &j), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(j.version, GetParam());
        EXPECT_EQ(j.done, c.done);
        EXPECT_EQ(j.heldLba, c.heldLba);
        std::vector<uint8_t> held = sectors(0x11, c.count11);
        const auto more = sectors(0x22, c.count22);
        held.insert(held.end(), more.begin(), more.end());
        EXPECT_EQ(j.held, held);
    }
    // A journal of the earlier version, finished by this one, takes no such slot: that
    // version would go on behind the chunk.
    m.version = 2;
    std::remove(path().c_str());
    disk::MoveJournalFile f;
    ASSERT_TRUE(f.create(path(), m, true));
    const auto b = sectors(0x22, 14);
    EXPECT_FALSE(f.commit(14, false, 1004, b.data(), 14, 0));
    EXPECT_TRUE(f.commit(14, false, 1004, b.data(), 14));
}

// The check of a version 3 slot is the one that version wrote (the value its writer gave
// this slot), so a journal an earlier program left is still whole; a slot whose check is
// of the other version is torn.
TEST_P(Journal, EachVersionChecksItsSlotsAsItsWriterDid) {
    ASSERT_NO_FATAL_FAILURE(two_slots());
    const Bytes b = test_support::read_file(path());
    ASSERT_GT(b.size(), slot_at(1) + 40);
    const uint64_t check = disk::load64(&b[size_t(slot_at(1)) + 32]);
    if (GetParam() == 3) {
        EXPECT_EQ(check, 0xc82716025f49e8f2ull);
    } else {
        EXPECT_NE(check, 0xc82716025f49e8f2ull);
    }
    // The head names the other version: its slots no longer check, and the head's own state counts.
    std::string text = test_support::read_text(path()).substr(0, disk::kMoveHeadBytes);
    text = text.substr(0, text.find('\0'));
    const std::string other = GetParam() == 3 ? "VAREKMOVE 4" : "VAREKMOVE 3";
    text.replace(0, other.size(), other);
    const size_t at = text.find("check=");
    uint64_t h = 1469598103934665603ull;
    for (unsigned char ch : text.substr(0, at)) h = (h ^ ch) * 1099511628211ull;
    char line[40];
    snprintf(line, sizeof line, "check=%016llx\n", (unsigned long long)h);
    text = text.substr(0, at) + line;
    Bytes changed = b;
    std::fill(changed.begin(), changed.begin() + disk::kMoveHeadBytes, 0);
    std::copy(text.begin(), text.end(), changed.begin());
    ASSERT_TRUE(test_support::write_file(path(), changed));
    MoveJournal j;
    ASSERT_EQ(disk::read_move_journal(path(), &j), 0);
    EXPECT_EQ(j.sequence, 0u);
    EXPECT_EQ(j.done, 0u);
}

class JournalHead : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    std::string path() const { return dir_.file("move.jnl"); }
    test_support::ScratchDir dir_{"move_journal"};
};

INSTANTIATE_TEST_SUITE_P(Versions, Journal, ::testing::Values(3, disk::kMoveJournalVersion),
                         [](const ::testing::TestParamInfo<int>& info) { return "v" + std::to_string(info.param); });

TEST_F(JournalHead, AHeadThatDoesNotAddUpIsDamaged) {
    const std::string good = "VAREKMOVE 1\ndisk=0\nsectors=4096\nserial=S1\nid=0\nold=1000 1099\nnew=990 1089\n"
                             "direction=forward\nchunk=10\ndone=20\nstate=copying\n";
    struct Case {
        const char* name;
        std::string from, to;
        int result;
    } cases[] = {
        {"as written", "", "", 0},
        {"sizes differ", "new=990 1089", "new=990 1090", 2},
        {"copied past its end", "done=20", "done=101", 2},
        {"backwards into its own source", "direction=forward", "direction=backward", 2},
        {"a chunk larger than a bulk transfer", "chunk=10", "chunk=4096", 2},
        {"unknown version", "VAREKMOVE 1", "VAREKMOVE 5", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = good;
        if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
        // The check over the text, as the journal writes it.
        uint64_t h = 1469598103934665603ull;
        for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ull;
        char check[40];
        snprintf(check, sizeof check, "check=%016llx\n", (unsigned long long)h);
        ASSERT_TRUE(test_support::write_text(path(), text + check));
        MoveJournal j;
        EXPECT_EQ(disk::read_move_journal(path(), &j), c.result);
        if (c.result == 0) {
            EXPECT_EQ(j.version, 1);
            EXPECT_EQ(j.done, 20u);
            EXPECT_EQ(j.capacity, 0u);
        }
    }
}

// A waiting journal keeps writers off the disk it names, found by its identity wherever
// the table now has it; off every disk while it cannot be read; off none once it is gone.
TEST_F(Journal, KeepsWritersOffTheDiskItNamesOnly) {
    test_support::MachineGuard machine;
    disk::DiskTable disks;
    ASSERT_TRUE(test_support::attach_images(disks, {dir_.file("a.img"), dir_.file("b.img")}, 4096));
    const disk::DiskHandle a(disks, 0), b(disks, 1), none;
    MoveJournal m = move_down();
    m.diskIndex = 1;  // written while the disk was the second one
    disk::set_move_disk(&m, a);
    {
        disk::MoveJournalFile f;
        ASSERT_TRUE(f.create(path(), m, true));
    }
    MoveJournal j;
    ASSERT_EQ(disk::read_move_journal(path(), &j), 0);
    EXPECT_TRUE(disk::move_journal_names(j, a));
    EXPECT_FALSE(disk::move_journal_names(j, b));
    EXPECT_EQ(disk::move_journal_disk(disks, j).index(), 0);
    EXPECT_NE(disk::move_journal_mismatch(config::Catalogues{}, disks, j), "") << "the disk at its old place is another";

    struct Case {
        const char* journal;
        bool a, b, none;
    } cases[] = {{"as written", true, false, true}, {"damaged", true, true, true}, {"gone", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.journal);
        if (std::string(c.journal) == "damaged") {
            ASSERT_NO_FATAL_FAILURE(flip(20));
        } else if (std::string(c.journal) == "gone") {
            std::remove(path().c_str());
        }
        EXPECT_EQ(disk::move_journal_blocks(a, path()), c.a);
        EXPECT_EQ(disk::move_journal_blocks(b, path()), c.b);
        EXPECT_EQ(disk::move_journal_blocks(none, path()), c.none);
    }
}

}  // namespace
