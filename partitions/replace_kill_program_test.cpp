// setup part and setup move killed in front of each file they replace (the undo save, the
// move journal, the settings): the next run finds a state it understands, and the user's
// data comes back whole through setup undo or setup move --resume. A save killed between
// its disk writes leaves a disk no command acts on before setup undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::run_shell;
using test_support::shell_quote;

constexpr int kKilled = 128 + 9;

class ReplaceKilled : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        if (!test_support::have_tool("sfdisk") || !test_support::have_tool("fsck.fat"))
            GTEST_SKIP() << "sfdisk or fsck.fat missing";
        ASSERT_TRUE(dir_.ok());
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"message.*", "fonts.ini", "fsc.ini"}));
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini", test_support::read_text(VS_SOURCE_DIR "/data/setup.ini")));
    }

    std::string image() const { return dir_.file("hd.img"); }
    test_support::RunResult setup(const std::vector<std::string>& words, int killAt = 0) {
        test_support::RunOptions o;
        o.cwd = dir_.path();
        if (killAt > 0) o.env = {"VAREK_KILL_RENAME=" + std::to_string(killAt)};
        std::vector<std::string> args = {"--dir", prog_, "--disk", image()};
        args.insert(args.end(), words.begin(), words.end());
        return test_support::run_setup(args, o);
    }
    // A unit formatted by setup and an extended partition with one logical partition.
    void make_disk() {
        run_shell("rm -f " + shell_quote(image()));
        ASSERT_TRUE(test_support::make_sparse(image(), 64ull << 20));
        const auto r = run_shell("printf 'label: dos\\nstart=2048, size=40960, type=6\\n"
                                 "start=61440, size=40960, type=5\\nstart=63488, size=8192, type=83\\n' | sfdisk -q " +
                                 shell_quote(image()));
        ASSERT_EQ(r.status, 0) << r.both();
        const auto f = setup({"format", "0", "--yes", "--label", "KEEP"});
        ASSERT_EQ(f.status, 0) << f.both();
    }
    std::string sha() { return test_support::content_digest(image()); }
    bool fat_clean(uint32_t first, uint32_t count) {
        const std::string part = dir_.file("part.img");
        run_shell("dd if=" + shell_quote(image()) + " of=" + shell_quote(part) + " bs=512 skip=" +
                  std::to_string(first) + " count=" + std::to_string(count) + " status=none");
        return run_shell("fsck.fat -n " + shell_quote(part)).status == 0;
    }
    bool journal_waits() { return test_support::exists(prog_ + "/move.jnl"); }

    test_support::ScratchDir dir_{"replkill"};
    std::string prog_;
};

// Each replacement in turn, until a run passes all of them.
TEST_F(ReplaceKilled, APartitionSaveComesBackWithUndo) {
    const std::vector<std::string> change = {"part", "create", "--type", "83", "--size", "100%", "--in", "100", "--yes"};
    int kills = 0;
    for (int n = 1; n < 20; ++n) {
        SCOPED_TRACE("VAREK_KILL_RENAME=" + std::to_string(n));
        run_shell("rm -f " + shell_quote(prog_) + "/ptundo*");
        ASSERT_NO_FATAL_FAILURE(make_disk());
        const std::string original = sha();
        const auto r = setup(change, n);
        if (r.status == 0) break;
        ASSERT_EQ(r.status, kKilled) << r.both();
        ++kills;
        // Killed in front of the undo save: nothing reached the disk. Later: the save is
        // whole and setup undo takes it back.
        if (sha() != original) {
            const auto u = setup({"undo", "--yes"});
            EXPECT_EQ(u.status, 0) << u.both();
            EXPECT_EQ(sha(), original) << "undo gives the disk back";
        }
        const auto again = setup(change);
        EXPECT_EQ(again.status, 0) << "a stray temporary file stops no run: " << again.both();
    }
    EXPECT_GE(kills, 1) << "the save replaced no file";
}

TEST_F(ReplaceKilled, AMoveIsFinishedOrNeverStarted) {
    const std::vector<std::string> move = {"move", "0", "--to", "20480", "--yes"};
    int kills = 0;
    for (int n = 1; n < 20; ++n) {
        SCOPED_TRACE("VAREK_KILL_RENAME=" + std::to_string(n));
        ASSERT_NO_FATAL_FAILURE(make_disk());
        run_shell("rm -f " + shell_quote(prog_) + "/move.jnl*");
        const auto r = setup(move, n);
        if (r.status == 0) break;
        ASSERT_EQ(r.status, kKilled) << r.both();
        ++kills;
        if (journal_waits()) {
            const auto resume = setup({"move", "--resume", "--yes"});
            ASSERT_EQ(resume.status, 0) << resume.both();
        }
        EXPECT_FALSE(journal_waits());
        const std::string table = run_shell("sfdisk --dump " + shell_quote(image())).out;
        const bool moved = table.find("start=       20480, size=       40960") != std::string::npos;
        const bool stayed = table.find("start=        2048, size=       40960") != std::string::npos;
        EXPECT_TRUE(moved != stayed) << table;
        EXPECT_TRUE(fat_clean(moved ? 20480 : 2048, 40960)) << table;
    }
    EXPECT_GE(kills, 1) << "the move replaced no file";
}

// Half a save: the chain rewritten, sector 0 not yet. The ids may name other partitions
// now, so neither a format nor a move touches the disk.
TEST_F(ReplaceKilled, AHalfSavedDiskIsNeitherFormattedNorMoved) {
    ASSERT_NO_FATAL_FAILURE(make_disk());
    test_support::RunOptions o;
    const std::vector<std::string> create = {"part", "create", "--type", "83", "--size", "100%", "--in", "100", "--yes"};
    std::vector<std::string> args = {"--dir", prog_, "--disk", image()};
    args.insert(args.end(), create.begin(), create.end());
    o.env = {"VAREK_FAULTS=80:w:*:kill:1"};
    ASSERT_EQ(test_support::run_setup(args, o).status, kKilled);
    const std::string killed = sha();
    const std::vector<std::string> commands[] = {
        {"format", "0", "--yes"},
        {"move", "0", "--to", "20480", "--yes"},
    };
    for (const auto& words : commands) {
        SCOPED_TRACE(words[0]);
        const auto r = setup(words);
        EXPECT_EQ(r.status, 1) << r.both();
        EXPECT_NE(r.err.find("cut short; run setup undo first"), std::string::npos) << r.err;
        EXPECT_EQ(sha(), killed) << "a refusal writes nothing";
    }
}

// The copy done, the table's save failing at sector 0: the user is told that the sectors
// were copied and the journal kept, and --resume saves the table at the new place.
TEST_F(ReplaceKilled, AMoveWhoseTableCannotBeSavedIsFinishedByResume) {
    ASSERT_NO_FATAL_FAILURE(make_disk());
    test_support::RunOptions o;
    o.env = {"VAREK_FAULTS=80:w:0:cc"};
    const auto r = test_support::run_setup({"--dir", prog_, "--disk", image(), "move", "0", "--to", "20480", "--yes"}, o);
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.err.find("The sectors were copied"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Nothing was moved"), std::string::npos) << r.err;
    ASSERT_TRUE(journal_waits());
    const auto resume = setup({"move", "--resume", "--yes"});
    EXPECT_EQ(resume.status, 0) << resume.both();
    EXPECT_FALSE(journal_waits());
    const std::string table = run_shell("sfdisk --dump " + shell_quote(image())).out;
    EXPECT_NE(table.find("start=       20480, size=       40960"), std::string::npos) << table;
    EXPECT_TRUE(fat_clean(20480, 40960)) << table;
}

}  // namespace
