#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "archive/archive.h"
#include "config/catalog.h"
#include "config/sha256.h"
#include "platform/sysio.h"
#include "disk/records.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_port.h"
#include "install/track_backup.h"
#include "install/track_choice.h"

namespace {

using namespace install;

// All zero means kind 0, no boot signature, byte 423 at 0 and no installId; a test then sets just
// what it needs.
InstallState blank_state() {
    InstallState s;
    std::memset(&s, 0, sizeof s);
    return s;
}

// Start and count lie 8 and 12 bytes into a 16-byte entry: for slot 1, at 446 + 16 = 462, that is
// 470 and 474. The type byte stays 0, and such an entry still counts as long as its count is not
// 0.
void mbr_entry(InstallState& s, int slot, uint32_t start, uint32_t count) {
    disk::store32(s.mbr + 446 + 16 * slot + 8, start);
    disk::store32(s.mbr + 446 + 16 * slot + 12, count);
}

// A result of 300 means that no start counted, because its source was ignored or because it lies
// beyond the limit, like the one at 2048.
TEST(FirstUsedSector, SourcesAndLimit) {
    struct Case {
        const char* what;
        int32_t kind;
        bool signature;
        uint32_t mbrStart, listStart;
        uint32_t expected;
    } cases[] = {
        {"no table, no block", 0, false, 0, 0, 300},
        {"MBR entry at 63", 0, true, 63, 0, 63},
        {"MBR entry without signature", 0, false, 63, 0, 300},
        {"partition at 2048", 0, true, 2048, 0, 300},
        {"listed only in the block", 2, true, 2048, 100, 100},
        {"list ignored without a block", 1, true, 2048, 100, 300},
        {"installed: both sources", 3, true, 80, 120, 80},
    };
    for (const Case& c : cases) {
        InstallState s = blank_state();
        s.kind = c.kind;
        if (c.signature) {
            s.mbr[510] = 0x55;
            s.mbr[511] = 0xAA;
        }
        // Slot 1 and, below, item 7 rather than the first ones, so a search that stops early is
        // caught.
        if (c.mbrStart) mbr_entry(s, 1, c.mbrStart, 1000);
        if (c.listStart) s.config.partitions[7] = {c.listStart, 10};
        s.config.partitions[8] = {5, 0};  // a free item never counts
        // An entry at sector 7 without any sectors: lower than the starts in the cases, it would
        // win if it were counted.
        mbr_entry(s, 3, 7, 0);
        EXPECT_EQ(first_used_sector(s, kRoomLimit), c.expected) << c.what;
    }
}

TEST(TrackChoice, DefaultTrackAndTheQuestion) {
    test_support::TestCatalogues catalogues;
    InstallState s = blank_state();
    s.mbr[423] = 1;  // no loader block: the byte counts anyway
    EXPECT_EQ(default_track(s), 1);
    s.mbr[423] = 2;
    EXPECT_EQ(default_track(s), 0);

    s.mbr[423] = 0;
    s.mbr[510] = 0x55;
    s.mbr[511] = 0xAA;
    mbr_entry(s, 0, 63, 10000);
    EXPECT_TRUE(track_clear_of_partitions(s, 0, 63));
    EXPECT_FALSE(track_clear_of_partitions(s, 1, 63));

    struct Case {
        const char* ask;
        int answer;
        Result::End end;
        const char* reason;
        int track;
    } cases[] = {
        {"no", 1, Result::End::kDone, "", 0},  // no question: the default, no test
        {"YES", -2, Result::End::kStopped, "", -1},
        {"yes", -1, Result::End::kDone, "", 0},  // default kept and tested
        {"Yes", 0, Result::End::kDone, "", 0},
        {"yes", 1, Result::End::kFailed, "err_trk_prtn", -1},
    };
    // The answer as the dialog gave it: -2 cancelled, -1 the default item, 0 or 1 a track.
    auto answering = [](int answer) {
        auto port = std::make_unique<test_support::ScriptedPort>();
        port->choices = {answer + 1};
        return port;
    };
    for (const Case& c : cases) {
        catalogues.settings.set(String("AskForTrack"), String(c.ask));
        int track = -1;
        auto port = answering(c.answer);
        const Result r = choose_install_track(s, 63, catalogues, port.get(), &track);
        EXPECT_EQ(port->asked.size(), strcmp(c.ask, "no") == 0 ? 0u : 1u);
        EXPECT_EQ(r.end(), c.end) << c.ask << c.answer;
        EXPECT_STREQ(r.reason(), c.reason) << c.ask << c.answer;
        EXPECT_EQ(track, c.track) << c.ask << c.answer;
    }
    // Default track 1 kept by the user, tested like a chosen one.
    s.mbr[423] = 1;
    int track = -1;
    EXPECT_TRUE(choose_install_track(s, 63, catalogues, answering(-1).get(), &track).is("err_trk_prtn"));
    // A question nobody answered keeps the default as well.
    test_support::ScriptedPort nobody;
    nobody.replies = {Answer{}};
    EXPECT_TRUE(choose_install_track(s, 63, catalogues, &nobody, &track).is("err_trk_prtn"));
    EXPECT_TRUE(choose_install_track(s, 63, catalogues, nullptr, &track).is("err_trk_prtn")) << "no one to ask";
    catalogues.settings.clear();
    test_support::ScriptedPort unasked;
    EXPECT_TRUE(choose_install_track(s, 63, catalogues, &unasked, &track).ok());
    EXPECT_EQ(track, 1);
    EXPECT_TRUE(unasked.asked.empty());
}

TEST(RoomCheck, StrictAndCountedFromSectorZero) {
    InstallState s = blank_state();
    s.mbr[510] = 0x55;
    s.mbr[511] = 0xAA;
    mbr_entry(s, 0, 63, 1000);
    uint32_t needed = 0, available = 0;
    EXPECT_TRUE(room_check(s, 62 * 512 - 2048 - 1, &needed, &available));
    EXPECT_EQ(available, 62u * 512);
    EXPECT_FALSE(room_check(s, 62 * 512 - 2048, &needed, &available));
    EXPECT_EQ(needed, 62u * 512);
    mbr_entry(s, 0, 0, 1000);  // a damaged table with a partition at sector 0
    EXPECT_FALSE(room_check(s, 1, &needed, &available));
    EXPECT_EQ(available, 0u);
}

class TrackBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test_support::attach_images(disks_, {dir_.file("a.img"), dir_.file("b.img")}, 16 * 63 * 20,
                                                   {20, 16, 63}));
        ASSERT_TRUE(d(0).info()->flags & disk::kHasIdentify);
        ASSERT_TRUE(d(1).info()->flags & disk::kHasIdentify);
        table_.load();
        state_ = blank_state();
    }
    // A file of the program directory, where the table and its copies land.
    std::string at(const std::string& name) const { return dir_.file(name); }
    disk::DiskHandle d(int i) { return disk::DiskHandle(disks_, i); }
    std::vector<uint8_t> pattern(uint32_t sectors, uint8_t seed) {
        std::vector<uint8_t> v(size_t(sectors) * 512);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 + seed + (i >> 9));
        return v;
    }
    test_support::ScratchDir dir_;
    const config::Places places_ = dir_.places();
    TrackTable table_{places_};
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
    InstallState state_;
};

TEST_F(TrackBackupTest, CopyIsSavedAndRestoredBitForBit) {
    for (int track : {0, 1}) {
        std::vector<uint8_t> original = pattern(63, uint8_t(track));
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, track * 63, original.data(), 63));
        state_ = blank_state();
        ASSERT_EQ(save_track_copy(table_, d(0), &state_, track), 0);
        EXPECT_NE(state_.installId, 0u);
        EXPECT_EQ(sys::file_kind(at("hdft00.bin").c_str()), 1);
        EXPECT_EQ(sys::file_kind(at("tracks.rrl").c_str()), 1);

        std::vector<uint8_t> other = pattern(63, 0xEE);
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, track * 63, other.data(), 63));
        table_.load();  // as the next run of setup would
        EXPECT_TRUE(restore_track_copy(config::Catalogues{}, table_, d(0), state_, track).ok());
        // Everything comes back but the sector an installation never writes (B+9) and
        // the partition table of sector 0, which stays as the disk has it now.
        std::vector<uint8_t> expected = original;
        std::copy(other.begin() + 9 * 512, other.begin() + 10 * 512, expected.begin() + 9 * 512);
        if (track == 0) std::copy(other.begin() + 440, other.begin() + 512, expected.begin() + 440);
        EXPECT_EQ(test_support::read_sectors(disks_, 0, track * 63, 63), expected);
        EXPECT_EQ(sys::file_kind(at("hdft00.bin").c_str()), 0) << "the copy leaves its slot";
        EXPECT_EQ(sys::file_kind(at("hdft00.sum").c_str()), 0) << "and its check data";
        // and is kept, with its check data, for a clone or a removal done again
        const std::string kept = track == 0 ? "hdold00" : "hdold00_1";
        EXPECT_EQ(sys::file_kind(at(kept + ".bin").c_str()), 1);
        EXPECT_EQ(sys::file_kind(at(kept + ".sum").c_str()), 1);
        EXPECT_EQ(find_track_slot(table_, d(0), state_), -1) << "slot 0 free again";
        EXPECT_TRUE(restore_track_copy(config::Catalogues{}, table_, d(0), state_, track).is("no_uninst_info"));
    }
}

// Check data of the first version (no identity record) still vouches for its copy, by
// the identification data and size it holds; another disk's is refused with both named.
TEST_F(TrackBackupTest, OlderCheckDataIsReadAndNamesItsDisk) {
    auto as_version_1 = [](const std::string& path) {
        const char* name = path.c_str();
        TrackCheck check;
        ASSERT_EQ(load_track_check_file(name, &check), 0);
        check.version = 1;
        std::vector<uint8_t> bytes(kTrackCheckV1Bytes);
        std::memcpy(bytes.data(), &check, offsetof(TrackCheck, disk));
        sha256(bytes.data(), offsetof(TrackCheck, disk), bytes.data() + offsetof(TrackCheck, disk));
        ASSERT_TRUE(test_support::write_file(name, bytes));
    };
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "another disk's" : "its own");
        ASSERT_GE(test_support::remove_files(dir_.path(), {"hd*", "tracks.rrl"}), 0);
        table_.load();
        const std::vector<uint8_t> original = pattern(63, 3), other = pattern(63, 4);
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, original.data(), 63));
        ASSERT_TRUE(test_support::write_sectors(disks_, 1, 0, original.data(), 63));
        state_ = blank_state();
        ASSERT_EQ(save_track_copy(table_, d(foreign ? 1 : 0), &state_, 0), 0);
        as_version_1(at("hdft00.sum"));
        TrackCheck check;
        ASSERT_EQ(load_track_check(table_, 0, &check), 0);
        EXPECT_EQ(check.version, 1u);
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, other.data(), 63));
        RestoreReport report;
        // The slot ties the copy to disk 0 by its number alone.
        const Result r = restore_track_copy(config::Catalogues{}, table_, d(0), state_, 0, &report);
        if (foreign) {
            EXPECT_TRUE(r.is("unst.foreign"));
            EXPECT_EQ(r.text_at(0), report.foreign) << "the message names both disks";
            EXPECT_NE(report.foreign.find("it belongs to model \"VIRTUAL DISK b.img\""), std::string::npos) << report.foreign;
            EXPECT_NE(report.foreign.find("this disk is model \"VIRTUAL DISK a.img\""), std::string::npos) << report.foreign;
            EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 63), other);
        } else {
            EXPECT_TRUE(r.ok());
            EXPECT_EQ(test_support::read_sectors(disks_, 0, 1, 8), test_support::Bytes(original.begin() + 512, original.begin() + 9 * 512));
        }
    }
}

TEST_F(TrackBackupTest, SecondInstallationKeepsTheFirstCopy) {
    std::vector<uint8_t> first = pattern(63, 1);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, first.data(), 63));
    ASSERT_EQ(save_track_copy(table_, d(0), &state_, 0), 0);
    uint32_t id = state_.installId;
    std::vector<uint8_t> second = pattern(63, 2);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, second.data(), 63));
    ASSERT_EQ(save_track_copy(table_, d(0), &state_, 0), 0);
    EXPECT_EQ(state_.installId, id);
    EXPECT_EQ(disk::load32(table_.slot(0) + 504), id);
    EXPECT_EQ(sys::file_kind(at("hdft01.bin").c_str()), 0);
    EXPECT_TRUE(restore_track_copy(config::Catalogues{}, table_, d(0), state_, 0).ok());
    std::vector<uint8_t> expected = first;
    std::copy(second.begin() + 9 * 512, second.begin() + 10 * 512, expected.begin() + 9 * 512);
    std::copy(second.begin() + 440, second.begin() + 512, expected.begin() + 440);
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 63), expected);
}

TEST_F(TrackBackupTest, SlotMatching) {
    // Slot 0 free, slot 1 for disk 1 by its identification data.
    InstallState other = blank_state();
    ASSERT_EQ(save_track_copy(table_, d(1), &other, 0), 0);
    ASSERT_EQ(find_track_slot(table_, d(1), other), 0);
    std::memcpy(table_.slot(1), table_.slot(0), kSlotSize);
    std::memset(table_.slot(0), 0, kSlotSize);
    EXPECT_EQ(find_track_slot(table_, d(1), blank_state()), 1);
    EXPECT_EQ(find_track_slot(table_, d(0), blank_state()), -1);

    // A disk without identification data is matched through its install_id alone.
    disks_.at(0)->flags &= uint8_t(~disk::kHasIdentify);
    InstallState mine = blank_state();
    EXPECT_EQ(find_track_slot(table_, d(0), mine), -1);
    mine.installId = other.installId;
    EXPECT_EQ(find_track_slot(table_, d(0), mine), 1);

    // The older form matches all 512 bytes of the identification data.
    uint8_t* slot2 = table_.slot(2);
    disk::store16(slot2, kSlotOld);
    std::memcpy(slot2 + 4, d(1).info()->identify, 512);
    std::memset(table_.slot(1), 0, kSlotSize);
    EXPECT_EQ(find_track_slot(table_, d(1), blank_state()), 2);
    slot2[4 + 511] ^= 1;
    EXPECT_EQ(find_track_slot(table_, d(1), blank_state()), -1);

    // An unknown tag is skipped; a full table gives N.
    for (int i = 0; i < table_.slots(); ++i) disk::store16(table_.slot(i), 0x1234);
    EXPECT_EQ(find_track_slot(table_, d(1), blank_state()), table_.slots());
    EXPECT_EQ(save_track_copy(table_, d(1), &other, 0), -1);
}

TEST_F(TrackBackupTest, TableOfAnEarlierVersionKeepsItsSize) {
    std::vector<uint8_t> table(10 * kSlotSize);
    ASSERT_EQ(packed_file_write(at("tracks.rrl").c_str(), table.data(), int32_t(table.size())), 0);
    table_.load();
    EXPECT_EQ(table_.slots(), 10);
    ASSERT_EQ(save_track_copy(table_, d(0), &state_, 0), 0);
    table_.clear();
    table_.load();
    EXPECT_EQ(table_.slots(), 10);
    EXPECT_EQ(find_track_slot(table_, d(0), state_), 0);

    // Unreadable tables give 15 free slots.
    for (const char* junk : {"not packed", ""}) {
        FILE* f = fopen(at("tracks.rrl").c_str(), "wb");
        fputs(junk, f);
        fclose(f);
        table_.load();
        EXPECT_EQ(table_.slots(), kDefaultSlots);
        EXPECT_EQ(find_track_slot(table_, d(0), blank_state()), -1);
    }
}

TEST_F(TrackBackupTest, RestoreFromFile) {
    std::vector<uint8_t> disk0 = pattern(63, 9);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, disk0.data(), 63));
    FILE* f = fopen(at("hdx.bin").c_str(), "wb");
    fputs("this is no packed file at all, just text", f);
    fclose(f);
    EXPECT_EQ(restore_track_from_file(d(0).info(), at("hdx.bin").c_str(), 0), 2);
    EXPECT_EQ(restore_track_from_file(d(0).info(), at("missing.bin").c_str(), 0), 1);
    std::vector<uint8_t> shortCopy = pattern(10, 3);
    ASSERT_EQ(packed_file_write(at("short.bin").c_str(), shortCopy.data(), int32_t(shortCopy.size())), 0);
    EXPECT_EQ(restore_track_from_file(d(0).info(), at("short.bin").c_str(), 0), 2);
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 0, 63), disk0) << "nothing written";

    std::vector<uint8_t> image = pattern(63, 4);
    ASSERT_EQ(packed_file_write(at("hd1.bin").c_str(), image.data(), int32_t(image.size())), 0);
    EXPECT_EQ(restore_track_from_file(d(0).info(), at("hd1.bin").c_str(), 1), 0);
    EXPECT_EQ(test_support::read_sectors(disks_, 0, 63, 63), image);
    EXPECT_EQ(sys::file_kind(at("hd1.bin").c_str()), 1) << "the file stays";
}

TEST_F(TrackBackupTest, FailuresLeaveTheSlotFree) {
    {
        // Unreadable track: nothing saved.
        test_support::FaultGuard unreadable([](uint8_t, uint64_t lba, uint32_t, bool write) -> uint8_t {
            return !write && lba < 63 ? 0x10 : 0;
        });
        EXPECT_EQ(save_track_copy(table_, d(0), &state_, 0), -1);
        EXPECT_EQ(find_track_slot(table_, d(0), state_), -1);
        EXPECT_EQ(sys::file_kind(at("hdft00.bin").c_str()), 0);
    }

    // A failed write while restoring keeps slot and file for another try.
    ASSERT_EQ(save_track_copy(table_, d(0), &state_, 0), 0);
    {
        test_support::FaultGuard unwritable([](uint8_t, uint64_t, uint32_t, bool write) -> uint8_t { return write ? 0x03 : 0; });
        EXPECT_TRUE(restore_track_copy(config::Catalogues{}, table_, d(0), state_, 0).is("unst.write_fail"));
    }
    EXPECT_EQ(find_track_slot(table_, d(0), state_), 0);
    EXPECT_EQ(sys::file_kind(at("hdft00.bin").c_str()), 1);
    EXPECT_TRUE(restore_track_copy(config::Catalogues{}, table_, d(0), state_, 0).ok());
}

// 64 ids made in a row can fall into the same second, so the time in seconds alone could not keep
// them apart. 0 must not occur, as a blank state carries it for no installation.
TEST(InstallId, DiffersWithinOneSecond) {
    std::set<uint32_t> ids;
    for (int i = 0; i < 64; ++i) ids.insert(new_install_id());
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_EQ(ids.count(0), 0u);
}

}  // namespace
