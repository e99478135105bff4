// setup move as a user runs it: the built program on a scratch disk whose partitions hold
// FAT file systems with files, checked afterwards by fsck.fat and mtools; moves up and
// down, overlapping and not, of units, logical and extended partitions; a failing copy;
// and moves killed between two writes and finished from their journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>

#include "tests/support/scratch_disk.h"

namespace {

using testing_support::run;

constexpr uint32_t kDiskSectors = 819200;  // 400 MiB

std::string q(const std::string& s) { return "'" + s + "'"; }

class MoveProgram : public ::testing::Test {
protected:
    void SetUp() override {
        setup_ = std::string(VS_DIST_DIR) + "/setup";
        if (access(setup_.c_str(), X_OK) != 0) GTEST_SKIP() << "setup is not built";
        if (run("command -v sfdisk fsck.fat mcopy").empty()) GTEST_SKIP() << "sfdisk, fsck.fat or mtools missing";
        prog_ = dir_.file("prog");
        ASSERT_EQ(mkdir(prog_.c_str(), 0755), 0);
        ASSERT_EQ(system(("cd '" VS_DIST_DIR "' && cp message.* fonts.ini fsc.ini " + q(prog_) +
                            " && cp '" VS_SOURCE_DIR "/data/setup.ini' " + q(prog_)).c_str()), 0);
        // A unit, and an extended partition with two logical partitions, each formatted by
        // setup itself and holding files.
        const std::string script =
            "label: dos\\nstart=2048, size=163840, type=6\\nstart=204800, size=409600, type=5\\n"
            "start=206848, size=61440, type=6\\nstart=270336, size=61440, type=6\\n";
        int status = -1;
        run("truncate -s " + std::to_string(uint64_t(kDiskSectors) * 512) + " " + q(disk()), &status);
        std::string out = run("printf '" + script + "' | sfdisk -q " + q(disk()) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        for (const char* id : {"0", "101", "102"}) {
            out = setup(std::string("format ") + id + " --yes --label P" + id, &status);
            ASSERT_EQ(status, 0) << out;
        }
        for (const char* id : {"0", "101", "102"}) fill(id);
    }

    std::string disk() const { return dir_.file("hd.img"); }

    std::string setup(const std::string& args, int* status, const std::string& env = "") {
        return run("cd " + q(dir_.path()) + " && " + env + " " + q(setup_) + " --dir " + q(prog_) +
                       " --disk hd.img " + args + " 2>&1 </dev/null",
                   status);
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

    std::string image_at(uint32_t first) { return q(disk() + "@@" + std::to_string(uint64_t(first) * 512)); }

    // Files of a few sizes into the partition; their checksums are kept by name.
    void fill(const std::string& id) {
        const uint32_t first = starts()[id];
        for (int k = 0; k < 3; ++k) {
            const std::string name = "F" + id + "_" + std::to_string(k) + ".BIN";
            const std::string local = dir_.file(name);
            run("head -c " + std::to_string(50000 + k * 700000) + " /dev/urandom > " + q(local));
            int status = -1;
            std::string out = run("MTOOLS_SKIP_CHECK=1 mcopy -i " + image_at(first) + " " + q(local) + " ::/ 2>&1", &status);
            ASSERT_EQ(status, 0) << out;
            sums_[id][name] = run("md5sum < " + q(local));
        }
    }

    // fsck.fat passes on the partition and every file comes back with its checksum.
    // `files`: whose files it holds (a logical partition moved behind its sibling takes
    // the sibling's number).
    void expect_intact(const std::string& id, std::string files = "") {
        if (files.empty()) files = id;
        SCOPED_TRACE("partition " + id);
        const uint32_t first = starts()[id];
        ASSERT_NE(first, 0u);
        const std::string part = dir_.file("part.img");
        run("dd if=" + q(disk()) + " of=" + q(part) + " bs=512 skip=" + std::to_string(first) +
            " count=163840 conv=sparse status=none");
        int status = -1;
        std::string out = run("fsck.fat -n " + q(part) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        for (auto& [name, sum] : sums_[files]) {
            const std::string back = dir_.file("back.bin");
            run("rm -f " + q(back) + "; MTOOLS_SKIP_CHECK=1 mcopy -i " + image_at(first) + " ::/" + name + " " + q(back));
            EXPECT_EQ(run("md5sum < " + q(back)), sum) << name;
        }
        // The boot sector names its own first sector.
        int fd = open(disk().c_str(), O_RDONLY);
        uint8_t b[4] = {};
        EXPECT_EQ(pread(fd, b, 4, off_t(first) * 512 + 0x1C), 4);
        close(fd);
        EXPECT_EQ(testing_support::get32(b), first);
    }

    bool journal() const { return access((prog_ + "/move.jnl").c_str(), F_OK) == 0; }

    testing_support::ScratchDir dir_;
    std::string setup_, prog_;
    std::map<std::string, std::map<std::string, std::string>> sums_;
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
            TearDown();
            sums_.clear();
            run("rm -rf " + q(dir_.path()) + "/*");
            SetUp();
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
        out = run("sfdisk --dump " + q(disk()) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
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
                TearDown();
                sums_.clear();
                run("rm -rf " + q(dir_.path()) + "/*");
                SetUp();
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
    ASSERT_EQ(system(("sed -i 's/^done=.*/done=99999/' " + q(prog_ + "/move.jnl")).c_str()), 0);
    out = setup("move --resume --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(journal()) << "kept for the user";
}

}  // namespace
