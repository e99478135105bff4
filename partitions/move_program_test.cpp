// setup move as a user runs it: the built program on a scratch disk whose partitions hold
// FAT file systems with files, checked afterwards by fsck.fat and mtools; moves up and
// down, overlapping and not, of units, logical and extended partitions; a failing copy;
// and moves killed between two writes and finished from their journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disk/records.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"

namespace {

using test_support::Bytes;
using test_support::run_program;

constexpr uint32_t kDiskSectors = 819200;  // 400 MiB

class MoveProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        for (const char* tool : {"sfdisk", "fsck.fat", "mcopy"}) {
            if (!test_support::have_tool(tool)) GTEST_SKIP() << "sfdisk, fsck.fat or mtools missing";
        }
        start_over();
    }
    // A new scratch directory with a program directory and the disk: a unit, and an
    // extended partition with two logical partitions, each formatted by setup itself and
    // holding files.
    void start_over() {
        files_.clear();
        dir_.reset();
        dir_ = std::make_unique<test_support::ScratchDir>("move_program");
        ASSERT_TRUE(dir_->ok());
        prog_ = dir_->subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"message.*", "fonts.ini", "fsc.ini", "setup.ini"}));
        const std::string script =
            "label: dos\nstart=2048, size=163840, type=6\nstart=204800, size=409600, type=5\n"
            "start=206848, size=61440, type=6\nstart=270336, size=61440, type=6\n";
        ASSERT_EQ(test_support::make_sfdisk_image(disk(), uint64_t(kDiskSectors) * 512, script), "");
        int status = -1;
        for (const char* id : {"0", "101", "102"}) {
            const std::string out = setup(std::string("format ") + id + " --yes --label P" + id, &status);
            ASSERT_EQ(status, 0) << out;
        }
        for (const char* id : {"0", "101", "102"}) fill(id);
    }

    std::string disk() const { return dir_->file("hd.img"); }

    // Output and errors together; the words split at spaces; `env` NAME=VALUE.
    std::string setup(const std::string& args, int* status, const std::string& env = "") {
        std::vector<std::string> argv{"--dir", prog_, "--disk", "hd.img"};
        test_support::append_words(argv, args);
        test_support::RunOptions options;
        options.cwd = dir_->path();
        if (!env.empty()) options.env = {env};
        const test_support::RunResult r = test_support::run_setup(argv, options);
        *status = r.status;
        return r.both();
    }

    // First sector of each partition by id, from setup ptable.
    std::map<std::string, uint32_t> starts() {
        std::map<std::string, uint32_t> m;
        int status = -1;
        std::string out = setup("ptable", &status);
        std::regex row(R"(^(\d+)\s+\S+\s+(\d+)\s+(\d+))");
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);) {
            std::smatch s;
            if (std::regex_search(l, s, row)) m[s[1]] = uint32_t(std::stoul(s[2]));
        }
        return m;
    }

    // mtools on the file system at sector `first` of the disk.
    test_support::RunResult mcopy(uint32_t first, const std::string& from, const std::string& to) {
        test_support::RunOptions options;
        options.env = {"MTOOLS_SKIP_CHECK=1"};
        return run_program({"mcopy", "-i", disk() + "@@" + std::to_string(uint64_t(first) * 512), from, to}, options);
    }

    // Files of a few sizes into the partition; their bytes are kept by name.
    void fill(const std::string& id) {
        const uint32_t first = starts()[id];
        std::mt19937 random(uint32_t(std::stoul(id)));
        for (int k = 0; k < 3; ++k) {
            const std::string name = "F" + id + "_" + std::to_string(k) + ".BIN";
            const std::string local = dir_->file(name);
            Bytes bytes(size_t(50000 + k * 700000));
            for (uint8_t& b : bytes) b = uint8_t(random());
            ASSERT_TRUE(test_support::write_file(local, bytes));
            const test_support::RunResult r = mcopy(first, local, "::/");
            ASSERT_EQ(r.status, 0) << r.both();
            files_[id][name] = bytes;
        }
    }

    // fsck.fat passes on the partition and every file comes back as it went in.
    // `files`: whose files it holds (a logical partition moved behind its sibling takes
    // the sibling's number).
    void expect_intact(const std::string& id, std::string files = "") {
        if (files.empty()) files = id;
        SCOPED_TRACE("partition " + id);
        const uint32_t first = starts()[id];
        ASSERT_NE(first, 0u);
        const std::string part = dir_->file("part.img");
        run_program({"dd", "if=" + disk(), "of=" + part, "bs=512", "skip=" + std::to_string(first), "count=163840",
                     "conv=sparse", "status=none"});
        const test_support::RunResult fsck = run_program({"fsck.fat", "-n", part});
        EXPECT_EQ(fsck.status, 0) << fsck.both();
        for (auto& [name, bytes] : files_[files]) {
            const std::string back = dir_->file("back.bin");
            std::remove(back.c_str());
            mcopy(first, "::/" + name, back);
            EXPECT_TRUE(test_support::read_file(back) == bytes) << name;
        }
        // The boot sector names its own first sector.
        std::ifstream image(disk(), std::ios::binary);
        image.seekg(std::streamoff(first) * 512 + 0x1C);
        uint8_t b[4] = {};
        EXPECT_TRUE(image.read(reinterpret_cast<char*>(b), 4));
        EXPECT_EQ(disk::load32(b), first);
    }

    bool journal() const { return test_support::exists(prog_ + "/move.jnl"); }

    std::unique_ptr<test_support::ScratchDir> dir_;
    std::string prog_;
    std::map<std::string, std::map<std::string, Bytes>> files_;
};

struct MoveCase {
    const char* name;
    const char* args;
    const char* id;      // the partition whose start changes
    uint32_t newStart;
    bool swapped;        // the two logical partitions change their numbers
};

TEST_F(MoveProgram, MovesKeepEveryFile) {
    const MoveCase cases[] = {
        {"unit to the end, no overlap", "0 --end", "0", kDiskSectors - 163840, false},
        {"unit to the start, overlapping", "0 --start", "0", 2 * 63, false},
        {"unit down, overlapping", "0 --to 40000", "0", 40000, false},
        {"logical to the end of its extended", "101 --end", "102", 614400 - 61440, true},
        {"extended to the end, overlapping", "100 --end", "101", 206848 + 204800, false},
    };
    bool firstCase = true;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!firstCase) {
            ASSERT_NO_FATAL_FAILURE(start_over());
        }
        firstCase = false;
        int status = -1;
        std::string out = setup(std::string("move ") + c.args + " --yes", &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_NE(out.find("has been moved"), std::string::npos) << out;
        EXPECT_EQ(starts()[c.id], c.newStart) << out;
        EXPECT_FALSE(journal());
        expect_intact("0");
        expect_intact("101", c.swapped ? "102" : "101");
        expect_intact("102", c.swapped ? "101" : "102");
        const test_support::RunResult dump = run_program({"sfdisk", "--dump", disk()});
        EXPECT_EQ(dump.status, 0) << dump.both();
    }
}

TEST_F(MoveProgram, RefusedPlacementsChangeNothing) {
    struct {
        const char* args;
        const char* says;
    } refusals[] = {
        {"102 --before 101", "leaves"},  // would leave the extended partition
        {"0 --to 819000", "disk"},
        {"0 --to 10", "disk"},  // over the first track
        {"0 --to 63", "first two tracks"},  // over track 1, where Varek may live
        {"0 --to 125", "first two tracks"},
        {"102 --to 268300", "track before it"},  // its EBR would land in 101
    };
    const auto before = starts();
    for (auto& r : refusals) {
        SCOPED_TRACE(r.args);
        int status = -1;
        std::string out = setup(std::string("move ") + r.args + " --yes", &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_EQ(starts(), before);
        EXPECT_FALSE(journal());
    }
}

TEST_F(MoveProgram, FailedCopyIsReportedNotDone) {
    int status = -1;
    // A sector inside the unit's data cannot be read.
    std::string out = setup("move 0 --end --yes", &status, "VAREK_FAULTS=80:r:3000:10");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Sector 3000 could not be copied"), std::string::npos) << out;
    EXPECT_NE(out.find("1 sectors could not be copied"), std::string::npos) << out;
    EXPECT_EQ(out.find("has been moved"), std::string::npos) << out;
    EXPECT_EQ(starts()["0"], kDiskSectors - 163840) << "the table follows the data";
    EXPECT_FALSE(journal());
}

TEST_F(MoveProgram, KilledMovesAreFinishedFromTheJournal) {
    // Overlapping both ways, so an unfinished copy has already overwritten the old range.
    std::mt19937 random(14);
    int round = 0;
    for (const char* where : {"--start", "--to 30000"}) {
        for (int k = 0; k < 2; ++k, ++round) {
            SCOPED_TRACE(std::string(where) + " round " + std::to_string(round));
            if (round) {
                ASSERT_NO_FATAL_FAILURE(start_over());
            }
            const int writes = 2 + int(random() % 60);
            int status = -1;
            std::string out = setup(std::string("move 0 ") + where + " --yes", &status,
                                    "VAREK_FAULTS=80:w:*:killafter:" + std::to_string(writes));
            ASSERT_NE(status, 0) << out;
            ASSERT_TRUE(journal()) << out;
            out = setup("status", &status);
            EXPECT_NE(out.find("setup move --resume"), std::string::npos) << out;
            // Another move waits for this one.
            out = setup("move 101 --end --yes", &status);
            EXPECT_EQ(status, 1) << out;
            EXPECT_NE(out.find("finished first"), std::string::npos) << out;
            if (k == 1) {  // killed once more while finishing
                out = setup("move --resume --yes", &status, "VAREK_FAULTS=80:w:*:killafter:" + std::to_string(writes / 2 + 1));
                ASSERT_TRUE(journal()) << out;
            }
            out = setup("move --resume --yes", &status);
            ASSERT_EQ(status, 0) << out;
            EXPECT_NE(out.find("interrupted"), std::string::npos) << out;
            EXPECT_FALSE(journal());
            EXPECT_EQ(starts()["0"], std::string(where) == "--start" ? 126u : 30000u);
            for (const char* id : {"0", "101", "102"}) expect_intact(id);
        }
    }
    int status = -1;
    setup("move --resume --yes", &status);
    EXPECT_EQ(status, 1) << "nothing waiting";
}

TEST_F(MoveProgram, DamagedJournalIsNotFollowed) {
    int status = -1;
    std::string out = setup("move 0 --start --yes", &status, "VAREK_FAULTS=80:w:*:killafter:5");
    ASSERT_TRUE(journal()) << out;
    std::istringstream lines(test_support::read_text(prog_ + "/move.jnl"));
    std::string damaged;
    for (std::string line; std::getline(lines, line);) damaged += (line.rfind("done=", 0) == 0 ? "done=99999" : line) + "\n";
    ASSERT_TRUE(test_support::write_text(prog_ + "/move.jnl", damaged));
    out = setup("move --resume --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(journal()) << "kept for the user";
}

}  // namespace

namespace {

// A partition of random bytes, no file system: after a move its new place must hold every
// sector as it was, whatever happened on the way.
class MoveData : public ::testing::Test {
protected:
    static constexpr uint32_t kFirst = 8192, kSize = 8192, kSectors = 65536;
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        if (!test_support::have_tool("sfdisk")) GTEST_SKIP() << "sfdisk missing";
        ASSERT_TRUE(dir_.ok());
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"message.*", "fonts.ini", "fsc.ini", "setup.ini"}));
        const std::string script = "label: dos\nstart=" + std::to_string(kFirst) + ", size=" + std::to_string(kSize) +
                                   ", type=83\nstart=32768, size=8192, type=83\n";
        ASSERT_EQ(test_support::make_sfdisk_image(dir_.file("template.img"), uint64_t(kSectors) * 512, script), "");
        std::mt19937 random(7);
        data_.resize(size_t(kSize) * 512);
        for (uint8_t& b : data_) b = uint8_t(random());
        ASSERT_TRUE(test_support::patch_file(dir_.file("template.img"), uint64_t(kFirst) * 512, data_));
        fresh();
    }
    void fresh() {
        ASSERT_TRUE(test_support::copy_image(dir_.file("template.img"), disk()));
        test_support::remove_files(prog_, {"move.jnl*", "ptundo*"});
    }
    std::string disk() const { return dir_.file("hd.img"); }
    bool journal() const { return test_support::exists(prog_ + "/move.jnl"); }

    test_support::RunResult setup(const std::string& args, const std::string& env = "", const std::string& input = "") {
        std::vector<std::string> argv{"--dir", prog_, "--disk", "hd.img"};
        test_support::append_words(argv, args);
        test_support::RunOptions options;
        options.cwd = dir_.path();
        options.input = input;
        if (!env.empty()) options.env = {env};
        return test_support::run_setup(argv, options);
    }

    // The first partition's start in the table on the disk.
    uint32_t start() {
        Bytes mbr(512);
        std::ifstream image(disk(), std::ios::binary);
        image.read(reinterpret_cast<char*>(mbr.data()), 512);
        return disk::table_entry(mbr.data(), 0).start.get();
    }
    // The sectors at `first` hold the partition's data, sector for sector.
    ::testing::AssertionResult holds_data(uint32_t first) {
        Bytes now(data_.size());
        std::ifstream image(disk(), std::ios::binary);
        image.seekg(std::streamoff(first) * 512);
        image.read(reinterpret_cast<char*>(now.data()), std::streamsize(now.size()));
        for (size_t s = 0; s < kSize; ++s)
            if (memcmp(now.data() + s * 512, data_.data() + s * 512, 512) != 0)
                return ::testing::AssertionFailure() << "sector " << s << " of the partition differs at " << first;
        return ::testing::AssertionSuccess();
    }

    test_support::ScratchDir dir_{"move_data"};
    std::string prog_;
    Bytes data_;
};

TEST_F(MoveData, OverlappingMovesKilledAfterEachChunkAreFinishedSectorForSector) {
    // Down and up, by a few sectors, by less than a chunk and by one chunk (2048 sectors).
    const uint32_t targets[] = {kFirst - 8, kFirst + 8, kFirst - 1922, kFirst + 1922, kFirst - 2048, kFirst + 2048};
    for (uint32_t to : targets) {
        for (int chunk = 0; chunk < int(kSize / 2048); ++chunk) {
            SCOPED_TRACE("to " + std::to_string(to) + ", killed after chunk " + std::to_string(chunk + 1));
            fresh();
            auto r = setup("move 0 --to " + std::to_string(to) + " --yes", "VAREK_FAULTS=80:w:*:killafter:" + std::to_string(chunk));
            ASSERT_EQ(r.status, 137) << r.both();
            ASSERT_TRUE(journal());
            EXPECT_EQ(start(), kFirst);
            if (chunk == 1) {  // and killed once more while finishing
                r = setup("move --resume --yes", "VAREK_FAULTS=80:w:*:killafter:0");
                ASSERT_EQ(r.status, 137) << r.both();
            }
            r = setup("move --resume --yes");
            ASSERT_EQ(r.status, 0) << r.both();
            EXPECT_FALSE(journal());
            EXPECT_EQ(start(), to);
            EXPECT_TRUE(holds_data(to));
        }
    }
}

TEST_F(MoveData, ALastChunkThePowerLossTookIsCopiedAgain) {
    // The journal may reach the disk while the chunk before it is still on its way: a
    // power loss then takes that chunk. Modelled by a write that is lost (chunk `lost`)
    // and a kill before the next chunk is written.
    for (uint32_t to : {kFirst - 8, kFirst + 8, kFirst - 1922, kFirst + 1922}) {
        for (int lost = 1; lost < int(kSize / 2048) - 1; ++lost) {
            SCOPED_TRACE("to " + std::to_string(to) + ", chunk " + std::to_string(lost + 1) + " lost");
            fresh();
            auto r = setup("move 0 --to " + std::to_string(to) + " --yes",
                           "VAREK_FAULTS=80:w:*:lose:" + std::to_string(lost) + "+1,80:w:*:kill:" + std::to_string(lost));
            ASSERT_EQ(r.status, 137) << r.both();
            r = setup("move --resume --yes");
            ASSERT_EQ(r.status, 0) << r.both();
            EXPECT_EQ(start(), to);
            EXPECT_TRUE(holds_data(to));
        }
    }
}

TEST_F(MoveData, AFailedWriteStopsTheMoveAndKeepsItsJournal) {
    struct {
        const char* name;
        uint32_t to;
        std::string faults;
        const char* says;
    } cases[] = {
        {"write, overlapping", kFirst - 8, "80:w:9000:cc", "could not be written"},
        {"write, apart", 16384, "80:w:20000:cc", "could not be written"},
        {"read, overlapping", kFirst + 1922, "80:r:9000:10", "could not be read"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        auto r = setup("move 0 --to " + std::to_string(c.to) + " --yes", "VAREK_FAULTS=" + c.faults);
        EXPECT_EQ(r.status, 1) << r.both();
        EXPECT_NE(r.both().find(c.says), std::string::npos) << r.both();
        EXPECT_EQ(r.both().find("has been moved"), std::string::npos) << r.both();
        EXPECT_EQ(start(), kFirst) << "the table was saved";
        ASSERT_TRUE(journal());
        // Once the disk answers again, the same move is finished.
        r = setup("move --resume --yes");
        ASSERT_EQ(r.status, 0) << r.both();
        EXPECT_EQ(start(), c.to);
        EXPECT_TRUE(holds_data(c.to));
    }
}

TEST_F(MoveData, AReadThatFailsOnceIsReadAgainAndTheMoveGoesOn) {
    // The sector lies in the last chunk either way: its first read is the one made ahead,
    // while the journal is flushed, and only the chunk's own read may decide.
    struct {
        uint32_t to, sector;
    } cases[] = {{kFirst + 1922, kFirst + 100}, {kFirst - 8, kFirst + kSize - 100}};
    for (auto& c : cases) {
        SCOPED_TRACE("to " + std::to_string(c.to));
        fresh();
        auto r = setup("move 0 --to " + std::to_string(c.to) + " --yes",
                       "VAREK_FAULTS=80:r:" + std::to_string(c.sector) + ":10:1");
        ASSERT_EQ(r.status, 0) << r.both();
        EXPECT_EQ(r.both().find("could not"), std::string::npos) << r.both();
        EXPECT_FALSE(journal());
        EXPECT_EQ(start(), c.to);
        EXPECT_TRUE(holds_data(c.to));
    }
}

TEST_F(MoveData, AWaitingJournalKeepsEveryWriterOffTheDisk) {
    auto r = setup("move 0 --to " + std::to_string(kFirst - 8) + " --yes", "VAREK_FAULTS=80:w:*:killafter:1");
    ASSERT_EQ(r.status, 137) << r.both();
    ASSERT_TRUE(journal());
    const std::string before = dir_.file("before.img");
    ASSERT_TRUE(test_support::copy_image(disk(), before));
    for (const char* writer : {"format 100 --yes", "part delete 100 --yes", "part type 100 6 --yes",
                               "part create --type 6 --size 1M --yes", "undo --yes", "install --yes", "remove --yes",
                               "move 100 --end --yes"}) {
        SCOPED_TRACE(writer);
        r = setup(writer);
        EXPECT_NE(r.status, 0) << r.both();
        EXPECT_NE(r.both().find("finished first"), std::string::npos) << r.both();
        EXPECT_TRUE(test_support::same_bytes(disk(), before));
    }
    r = setup("ptable");
    EXPECT_EQ(r.status, 0) << "reading is not writing: " << r.both();
    // Part of the old place is overwritten: --yes does not give the move up.
    r = setup("move --discard --yes");
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_TRUE(journal());
    r = setup("move --resume --yes");
    ASSERT_EQ(r.status, 0) << r.both();
    EXPECT_TRUE(holds_data(kFirst - 8));
}

// The journal names its disk by identity: a copy of the image put in its place (same name,
// size and serial, another file) is not the disk the move was copying on.
TEST_F(MoveData, AJournalIsNotFollowedOnAnotherDisk) {
    auto r = setup("move 0 --to " + std::to_string(kFirst - 8) + " --yes", "VAREK_FAULTS=80:w:*:killafter:1");
    ASSERT_EQ(r.status, 137) << r.both();
    ASSERT_TRUE(journal());
    const std::string before = dir_.file("before.img");
    ASSERT_TRUE(test_support::copy_image(disk(), before));
    ASSERT_TRUE(test_support::copy_image(disk(), dir_.file("copy.img")));
    ASSERT_EQ(std::rename(dir_.file("copy.img").c_str(), disk().c_str()), 0);
    r = setup("move --resume --yes");
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.both().find("another disk than the one at its place now"), std::string::npos) << r.both();
    EXPECT_NE(r.both().find("it belongs to model \"VIRTUAL DISK hd.img\""), std::string::npos) << r.both();
    EXPECT_TRUE(test_support::same_bytes(disk(), before));
    EXPECT_TRUE(journal()) << "kept for the disk it belongs to";
}

TEST_F(MoveData, ADiscardedMoveLeavesThePartitionWhereItWas) {
    // Killed after the first chunk of a move to free space: the old place is whole.
    auto r = setup("move 0 --to 16384 --yes", "VAREK_FAULTS=80:w:*:killafter:0");
    ASSERT_EQ(r.status, 137) << r.both();
    ASSERT_TRUE(journal());
    r = setup("move --discard --yes");
    ASSERT_EQ(r.status, 0) << r.both();
    EXPECT_FALSE(journal());
    EXPECT_EQ(start(), kFirst);
    EXPECT_TRUE(holds_data(kFirst));
    r = setup("part type 0 c --yes");
    EXPECT_EQ(r.status, 0) << "writers go on: " << r.both();
}

TEST_F(MoveData, YesDoesNotGiveUpAMoveThatHasWrittenOverItsOldPlace) {
    // Killed right after the first chunk: it already covers most of the old place's first
    // mebibyte, which only the journal still holds.
    for (uint32_t to : {kFirst - 8, kFirst + 1922}) {
        SCOPED_TRACE("to " + std::to_string(to));
        fresh();
        auto r = setup("move 0 --to " + std::to_string(to) + " --yes", "VAREK_FAULTS=80:w:*:killafter:0");
        ASSERT_EQ(r.status, 137) << r.both();
        r = setup("move --discard --yes");
        EXPECT_EQ(r.status, 1) << r.both();
        ASSERT_TRUE(journal());
        r = setup("move --resume --yes");
        ASSERT_EQ(r.status, 0) << r.both();
        EXPECT_TRUE(holds_data(to));
    }
}

TEST_F(MoveData, AResumeCopiesNothingOnceThePartitionLeftItsPlace) {
    auto r = setup("move 0 --to " + std::to_string(kFirst + 1922) + " --yes", "VAREK_FAULTS=80:w:*:killafter:1");
    ASSERT_EQ(r.status, 137) << r.both();
    // Another tool changed the table behind the journal's back.
    test_support::RunOptions options;
    options.input = "label: dos\nstart=40960, size=8192, type=83\n";
    ASSERT_EQ(test_support::run_program({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", disk()}, options).status, 0);
    const std::string before = dir_.file("before.img");
    ASSERT_TRUE(test_support::copy_image(disk(), before));
    r = setup("move --resume --yes");
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.both().find("no longer at sectors"), std::string::npos) << r.both();
    EXPECT_TRUE(test_support::same_bytes(disk(), before));
    EXPECT_TRUE(journal());
}

TEST_F(MoveData, TheUndoOfAMoveIsRefusedAndTheMoveBackIsTheWay) {
    const uint32_t to = kFirst + 1922;
    auto r = setup("move 0 --to " + std::to_string(to) + " --yes");
    ASSERT_EQ(r.status, 0) << r.both();
    const std::string before = dir_.file("before.img");
    ASSERT_TRUE(test_support::copy_image(disk(), before));
    r = setup("undo --yes");
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.both().find("setup move 0 --to " + std::to_string(kFirst)), std::string::npos) << r.both();
    EXPECT_TRUE(test_support::same_bytes(disk(), before));
    r = setup("move 0 --to " + std::to_string(kFirst) + " --yes");
    ASSERT_EQ(r.status, 0) << r.both();
    EXPECT_EQ(start(), kFirst);
    EXPECT_TRUE(holds_data(kFirst));
}

// The image on a file system that runs full on the way: the write that fails stops the move
// (no "go on" question that --yes would answer), the table stays, the data is whole at its
// old place, and giving the move up leaves the disk as it was.
TEST_F(MoveData, ADiskThatRunsFullStopsTheMove) {
    const std::string mount = dir_.subdir("full");
    if (test_support::run_program({"mount", "-t", "tmpfs", "-o", "size=12m", "tmpfs", mount}).status != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    struct Unmount {
        std::string at;
        ~Unmount() { test_support::run_program({"umount", at}); }
    } unmount{mount};
    // 8 MiB of data in a 32 MiB sparse image on 12 MiB: the copy's destination does not fit.
    const std::string image = mount + "/hd.img";
    ASSERT_TRUE(test_support::make_sparse(image, 32ull << 20));
    test_support::RunOptions options;
    options.input = "label: dos\nstart=2048, size=16384, type=83\n";
    ASSERT_EQ(test_support::run_program({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", image}, options).status, 0);
    Bytes data(16384 * 512);
    std::mt19937 random(3);
    for (uint8_t& b : data) b = uint8_t(random());
    ASSERT_TRUE(test_support::patch_file(image, 2048 * 512, data));
    auto run = [&](const std::string& words) {
        std::vector<std::string> argv{"--dir", prog_, "--disk", image};
        test_support::append_words(argv, words);
        return test_support::run_setup(argv);
    };
    auto r = run("move 0 --to 40000 --yes");
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.both().find("could not be written (status 204)"), std::string::npos) << r.both();
    ASSERT_TRUE(journal());
    r = run("move --discard --yes");
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_FALSE(journal());
    EXPECT_NE(test_support::sfdisk_partitions(image).find("start=        2048, size=       16384"), std::string::npos);
    Bytes now = test_support::read_file(image);
    ASSERT_GE(now.size(), size_t(18432) * 512);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), now.begin() + 2048 * 512));
}

}  // namespace
