// The format and move dialogs and the progress dialog, driven in tmux through the partition
// editor of the real program: a format with a label and the surface check, Cancel while it
// runs, and a move to the start of the disk saved on leaving the editor; fsck.fat and
// setup ptable check what reached the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include "partitions/tui_steps_test.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/tui/tmux_session.h"

namespace {

using test_support::run_program;
using tmux_test::quote;

class OpsTui : public ::testing::Test, protected tmux_test::Session {
protected:
    void SetUp() override {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        if (!test_support::have_tool("sfdisk") || !test_support::have_tool("fsck.fat"))
            GTEST_SKIP() << "sfdisk or fsck.fat missing";
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        // A program directory that has been used before: no first-run licence.
        ASSERT_TRUE(test_support::copy_program_files(dir_, {"message.*", "fonts.ini", "fsc.ini", "*.fnt", "setup.ini"}));
        ASSERT_TRUE(test_support::write_text(dir_ + "/setup.ini",
                                             test_support::read_text(dir_ + "/setup.ini") + "TimesOpened = 4\n"));
        use_directory(dir_);
    }
    // A disk with one FAT16 partition of `sectors` at sector 8064, and setup on it.
    void begin(uint32_t sectors, bool startUi = true) {
        ASSERT_TRUE(test_support::make_sparse(disk(), 2200ull << 20));
        test_support::RunOptions table;
        table.input = "label: dos\nstart=8064, size=" + std::to_string(sectors) + ", type=6\n";
        const test_support::RunResult r = run_program({"sfdisk", "-q", disk()}, table);
        ASSERT_EQ(r.both(), "");
        if (startUi) startSetup("Operations", env_);
    }
    void startSetup(const char* first, const std::string& env = "") {
        Session::start(env + " " + setup() + " --disk " + quote(disk()));
        ASSERT_TRUE(waitFor(first)) << screen();
    }
    std::string setup() const { return quote(test_support::setup_program()) + " --dir " + quote(dir_); }
    // The program as a script runs it in its directory, on the disk.
    void run_setup(const std::vector<std::string>& args, const std::string& env = "") {
        test_support::RunOptions options;
        options.cwd = dir_;
        if (!env.empty()) options.env = {env};
        std::vector<std::string> argv{"--dir", dir_, "--disk", disk()};
        argv.insert(argv.end(), args.begin(), args.end());
        test_support::run_setup(argv, options);
    }
    void TearDown() override {
        if (!dir_.empty()) stop();
    }
    std::string disk() const { return dir_ + "/hd.img"; }
    std::string table() const { return run_program({"sfdisk", "--dump", disk()}).out; }
    // Operations, the partition editor, the operations menu of the cylinder under the cursor.
    void operations_menu(int rights) {
        for (const char* k : {"Down", "Down", "Enter", "Down", "Down", "Down", "Down", "Enter"}) keys(k);
        ASSERT_TRUE(waitFor("Partition editor")) << screen();
        for (int i = 0; i < rights; ++i) keys("Right");
        keys("Enter");
        ASSERT_TRUE(waitFor("Format")) << screen();
    }
    // fsck.fat -n on the partition's sectors: its report and "status=N".
    std::string fsck(uint32_t first, uint32_t count) {
        const std::string part = dir_ + "/part.img";
        run_program({"dd", "if=" + disk(), "of=" + part, "bs=512", "skip=" + std::to_string(first),
                     "count=" + std::to_string(count), "conv=sparse", "status=none"});
        const test_support::RunResult r = run_program({"fsck.fat", "-n", part});
        return r.both() + "status=" + std::to_string(r.status) + "\n";
    }
    test_support::ScratchDir scratch_{"opstui"};
    std::string dir_;
    std::string env_;
};

TEST_F(OpsTui, FormatWithLabelAndSurfaceCheckThenClose) {
    begin(204800);
    operations_menu(2);
    keys("Down");   // below Properties and the line
    keys("Enter");  // Format
    ASSERT_TRUE(waitFor("Format it?")) << screen();
    keys("Enter");  // Yes
    ASSERT_TRUE(waitFor("Format partition")) << screen();
    EXPECT_NE(screen().find("Partition 0:  100.0MB, FSC=#06"), std::string::npos) << screen();
    keys("T");
    keys("U");
    keys("I");
    keys("Tab");
    keys("Space");  // surface check
    keys("Tab");
    keys("Tab");    // Format
    keys("Enter");
    ASSERT_TRUE(waitFor("Formatting is complete", 60)) << screen();
    EXPECT_NE(screen().find("Label: TUI"), std::string::npos) << screen();
    EXPECT_NE(screen().find("Information"), std::string::npos) << "a report, not a warning\n" << screen();
    EXPECT_EQ(screen().find("Warning"), std::string::npos) << screen();
    keys("Enter");  // OK
    ASSERT_TRUE(waitFor("Close")) << screen();
    EXPECT_EQ(screen().find("Cancel"), std::string::npos) << "Close took Cancel's place\n" << screen();
    keys("Enter");  // Close
    ASSERT_TRUE(waitFor("Partition editor")) << screen();
    const std::string out = fsck(8064, 204800);
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    keys("Escape");
    keys("Escape");
    keys("Escape");
}

// Reserved sectors out of range and Enter in their field: the error is told once, and
// its OK gives the field back to be mended.
TEST_F(OpsTui, ReservedSectorsOutOfRangeAreToldOnce) {
    begin(204800);
    operations_menu(2);
    keys("Down");
    keys("Enter");  // Format
    ASSERT_TRUE(waitFor("Format it?")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Format partition")) << screen();
    keys("Tab");
    keys("Tab");
    keys("Enter");  // Parameters
    ASSERT_TRUE(waitFor("Reserved sectors")) << screen();
    for (const char* k : {"Tab", "Tab", "Tab", "BSpace", "6", "4"}) keys(k);  // past the FAT buttons
    keys("Enter");
    ASSERT_TRUE(waitFor("must be in range")) << screen();
    keys("Enter");  // OK
    EXPECT_EQ(screen().find("must be in range"), std::string::npos) << "told again\n" << screen();
    EXPECT_NE(screen().find("Reserved sectors"), std::string::npos) << screen();
    for (const char* k : {"BSpace", "BSpace", "8", "Enter"}) keys(k);
    EXPECT_EQ(screen().find("must be in range"), std::string::npos) << screen();
    ASSERT_TRUE(waitFor("Format partition")) << screen();
    EXPECT_EQ(screen().find("Reserved sectors"), std::string::npos) << "8 taken\n" << screen();
    keys("Escape");  // formats nothing
    ASSERT_TRUE(waitFor("Partition editor")) << screen();
}

TEST_F(OpsTui, CancelDuringTheSurfaceCheckAsksAndStops) {
    // The old boot sector stays: nothing is written before the FATs.
    // Slow reads, so that the surface check runs long enough to be stopped.
    env_ = "VAREK_FAULTS=80:r:100000-4104063:slow";
    begin(4096000);
    const uint64_t bootName = 8064 * 512 + 3;
    ASSERT_TRUE(test_support::patch_file(disk(), bootName, {'O', 'L', 'D', 'B', 'O', 'O', 'T'}));
    operations_menu(2);
    keys("Down");
    keys("Enter");
    ASSERT_TRUE(waitFor("Format it?")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Format partition")) << screen();
    keys("Tab");
    keys("Space");
    keys("Tab");
    keys("Tab");
    keys("Enter");
    ASSERT_TRUE(waitFor("Progress")) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("Stop formatting?", 10)) << screen();
    keys("Enter");  // Yes
    ASSERT_TRUE(waitFor("Partition editor")) << screen();
    EXPECT_EQ(screen().find("Progress"), std::string::npos) << screen();
    EXPECT_EQ(run_program({"dd", "if=" + disk(), "bs=1", "skip=" + std::to_string(bootName), "count=7", "status=none"}).out,
              "OLDBOOT");
}

TEST_F(OpsTui, MoveToTheStartAndSave) {
    begin(204800);
    operations_menu(2);
    ASSERT_NO_FATAL_FAILURE(editor_tui::move_to_start(*this));
    keys("Escape");  // leave the editor: save
    ASSERT_TRUE(waitFor("?")) << screen();
    keys("Enter");
    for (int i = 0; i < 4 && exitStatus(0) < 0; ++i) keys("Escape");
    const std::string dump = table();
    EXPECT_NE(dump.find("start=         126, size=      204800"), std::string::npos) << dump;
}

TEST_F(OpsTui, AMoveACrashInterruptedIsFinishedAtTheNextStart) {
    begin(204800, false);
    run_setup({"format", "0", "--yes"});
    run_setup({"move", "0", "--start", "--yes"}, "VAREK_FAULTS=80:w:*:killafter:20");
    ASSERT_EQ(access((dir_ + "/move.jnl").c_str(), F_OK), 0) << "the move was not interrupted";
    startSetup("was interrupted");
    keys("Enter");  // Yes
    ASSERT_TRUE(waitFor("has been moved", 60)) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Close")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Operations")) << screen();
    EXPECT_NE(access((dir_ + "/move.jnl").c_str(), F_OK), 0);
    const std::string dump = table();
    EXPECT_NE(dump.find("start=         126, size=      204800"), std::string::npos) << dump;
    const std::string out = fsck(126, 204800);
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
}

}  // namespace
