// What the partition editor does to keep a user's partitions whole, driven in tmux through
// the real program: leaving unsaved after a move is asked once more, the editor holds the
// run lock while it is open, and a disk that holds half a save is not edited.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "partitions/tui_steps_test.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/tui/tmux_session.h"

namespace {

using test_support::run_setup;
using test_support::run_shell;
using test_support::shell_quote;

constexpr uint32_t kStart = 8064;
constexpr uint32_t kSectors = 204800;

class EditorSafetyTui : public ::testing::Test, protected tmux_test::Session {
protected:
    void SetUp() override {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        if (!test_support::have_tool("sfdisk")) GTEST_SKIP() << "sfdisk is missing";
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        ASSERT_TRUE(dir_.ok());
        prog_ = dir_.subdir("prog");
        // A program directory that has been used before: no first-run licence.
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"message.*", "fonts.ini", "fsc.ini", "*.fnt"}));
        ASSERT_TRUE(test_support::write_text(
            prog_ + "/setup.ini", test_support::read_text(VS_SOURCE_DIR "/data/setup.ini") + "TimesOpened = 4\n"));
        use_directory(dir_.path());
    }
    // A fresh disk with one FAT16 partition of kSectors at kStart, and `more` sfdisk lines.
    void make_disk(const std::string& more = "") {
        run_shell("rm -f " + shell_quote(image()));
        ASSERT_TRUE(test_support::make_sparse(image(), 2200ull << 20));
        const auto r = run_shell("printf 'label: dos\\nstart=" + std::to_string(kStart) + ", size=" +
                                 std::to_string(kSectors) + ", type=6\\n" + more + "' | sfdisk -q " +
                                 shell_quote(image()));
        ASSERT_EQ(r.status, 0) << r.both();
    }
    void TearDown() override { stop(); }

    std::string image() const { return dir_.file("hd.img"); }
    test_support::RunResult setup(const std::string& words, const std::string& env = "") {
        test_support::RunOptions o;
        o.cwd = prog_;
        if (!env.empty()) o.env = {env};
        std::vector<std::string> args = {"--dir", prog_, "--disk", image()};
        test_support::append_words(args, words);
        return run_setup(args, o);
    }
    void start_ui() {
        Session::start(shell_quote(test_support::setup_program()) + " --dir " + shell_quote(prog_) + " --disk " +
                       shell_quote(image()));
        ASSERT_TRUE(waitFor("Operations")) << screen();
    }
    // Operations, the partition editor.
    void open_editor() {
        for (const char* k : {"Down", "Down", "Enter", "Down", "Down", "Down", "Down", "Enter"}) keys(k);
    }
    // The partition's operations menu, Move, at the start of the disk, until the progress
    // dialog is closed again.
    void move_to_start() {
        for (int i = 0; i < 2; ++i) keys("Right");
        keys("Enter");
        ASSERT_TRUE(waitFor("Format")) << screen();
        editor_tui::move_to_start(*this);
    }
    void quit() {
        for (int i = 0; i < 6 && exitStatus(0) < 0; ++i) keys("Escape");
    }
    std::string table() { return run_shell("sfdisk --dump " + shell_quote(image())).out; }
    static std::string start_of(uint32_t lba) {
        char s[64];
        snprintf(s, sizeof s, "start=%12u, size=%12u", lba, kSectors);
        return s;
    }

    test_support::ScratchDir dir_{"edsafe"};
    std::string prog_;
};

// No at the save question after a move asks once more: No there keeps the editor open and
// a later Yes saves the new place; Yes leaves with the table as it was.
TEST_F(EditorSafetyTui, LeavingUnsavedAfterAMoveIsAskedOnceMore) {
    struct Case {
        const char* what;
        bool leaveAnyway;
        uint32_t start;  // where the table puts the partition afterwards
    };
    const Case cases[] = {
        {"stays, then saves", false, 126},
        {"leaves without saving", true, kStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(make_disk());
        start_ui();
        open_editor();
        ASSERT_TRUE(waitFor("Partition editor")) << screen();
        ASSERT_NO_FATAL_FAILURE(move_to_start());
        keys("Escape");
        ASSERT_TRUE(waitFor("Write it to the disk?")) << screen();
        keys("Tab");
        keys("Enter");  // No
        ASSERT_TRUE(waitFor("already lies at the new place")) << screen();
        if (c.leaveAnyway) {
            keys("Enter");  // Yes: leave anyway
        } else {
            keys("Tab");
            keys("Enter");  // No: back to the editor
            ASSERT_TRUE(waitFor("Partition editor")) << screen();
            EXPECT_EQ(screen().find("already lies"), std::string::npos) << screen();
            keys("Escape");
            ASSERT_TRUE(waitFor("Write it to the disk?")) << screen();
            keys("Enter");  // Yes
        }
        quit();
        EXPECT_NE(table().find(start_of(c.start)), std::string::npos) << table();
        stop();
        // Left unsaved, the table points at sectors the move overwrote: the journal stays
        // and finishing it saves the new place.
        EXPECT_EQ(test_support::exists(prog_ + "/move.jnl"), c.leaveAnyway);
        if (c.leaveAnyway) {
            const auto r = setup("move --resume --yes");
            EXPECT_EQ(r.status, 0) << r.both();
            EXPECT_NE(table().find(start_of(126)), std::string::npos) << table();
        }
    }
}

// The run dies after a move in the editor, before the table is saved: the next run saves
// it at the new place.
TEST_F(EditorSafetyTui, AMoveWhoseEditorDiedBeforeTheSaveIsFinishedByTheNextRun) {
    ASSERT_NO_FATAL_FAILURE(make_disk());
    start_ui();
    open_editor();
    ASSERT_TRUE(waitFor("Partition editor")) << screen();
    ASSERT_NO_FATAL_FAILURE(move_to_start());
    // The pane's shell runs setup as its child.
    const std::string shell =
        run_shell("tmux -S " + shell_quote(dir_.path() + "/tmux.sock") + " display -p -t t '#{pane_pid}'").out;
    ASSERT_FALSE(shell.empty());
    run_shell("kill -KILL $(pgrep -P " + std::to_string(std::stoi(shell)) + ")");
    ASSERT_GE(exitStatus(), 128);
    stop();
    EXPECT_NE(table().find(start_of(kStart)), std::string::npos) << table();
    ASSERT_TRUE(test_support::exists(prog_ + "/move.jnl"));
    auto r = setup("part type 0 e --yes");
    EXPECT_NE(r.status, 0) << "a writer went on: " << r.both();
    r = setup("move --resume --yes");
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_NE(table().find(start_of(126)), std::string::npos) << table();
}

// While the editor is open no other run changes the disk; once it is closed one can.
TEST_F(EditorSafetyTui, TheEditorHoldsTheRunLockWhileItIsOpen) {
    ASSERT_NO_FATAL_FAILURE(make_disk());
    start_ui();
    open_editor();
    ASSERT_TRUE(waitFor("Partition editor")) << screen();
    auto r = setup("part type 0 0b --yes", "VAREK_LOCK_WAIT_MS=200");
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.err.find("Another run of setup"), std::string::npos) << r.err;
    EXPECT_NE(table().find("type=6"), std::string::npos) << table();
    keys("Escape");
    quit();
    r = setup("part type 0 0b --yes");
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_NE(table().find("type=b"), std::string::npos) << table();
}

// A save killed between its writes leaves a disk whose chains may name other partitions
// than they show: the editor says to undo it first and changes nothing.
TEST_F(EditorSafetyTui, ADiskHoldingHalfASaveIsNotEdited) {
    // The create rewrites the extended partition's chain before sector 0.
    ASSERT_NO_FATAL_FAILURE(make_disk("start=300000, size=100000, type=5\\nstart=302048, size=20000, type=83\\n"));
    auto r = setup("part create --type 83 --size 100% --in 100 --yes", "VAREK_FAULTS=80:w:*:kill:1");
    ASSERT_NE(r.status, 0) << "the save was not cut short: " << r.both();
    const std::string before = table();
    const std::string sha = test_support::content_digest(image());
    start_ui();
    open_editor();
    ASSERT_TRUE(waitFor("was cut short")) << screen();
    keys("Enter");
    EXPECT_TRUE(waitFor("Operations")) << screen();
    EXPECT_EQ(screen().find("Partition editor"), std::string::npos) << screen();
    quit();
    EXPECT_EQ(test_support::content_digest(image()), sha) << table() << "\nwas\n" << before;
}

}  // namespace
