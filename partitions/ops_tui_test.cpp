// The format and move dialogs and the progress dialog, driven in tmux through the partition
// editor of the real program: a format with a label and the surface check, Cancel while it
// runs, and a move to the start of the disk saved on leaving the editor; fsck.fat and
// setup ptable check what reached the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include "tests/tui/tmux_session.h"

namespace {

using tmux_test::quote;
using tmux_test::run;

class OpsTui : public ::testing::Test, protected tmux_test::Session {
protected:
    void SetUp() override {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        if (run("command -v sfdisk fsck.fat").empty()) GTEST_SKIP() << "sfdisk or fsck.fat missing";
        char tmpl[] = "/tmp/opstuiXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A program directory that has been used before: no first-run licence.
        ASSERT_EQ(system(("cd '" VS_DIST_DIR "' && cp message.* fonts.ini fsc.ini *.fnt " + quote(dir_) +
                            " && cp '" VS_SOURCE_DIR "/data/setup.ini' " + quote(dir_) +
                            " && echo 'TimesOpened = 4' >> " + quote(dir_ + "/setup.ini")).c_str()), 0);
        use_directory(dir_);
    }
    // A disk with one FAT16 partition of `sectors` at sector 8064, and setup on it.
    void begin(uint32_t sectors, bool startUi = true) {
        run("truncate -s 2200M " + quote(disk()));
        const std::string out = run("printf 'label: dos\\nstart=8064, size=" + std::to_string(sectors) +
                                    ", type=6\\n' | sfdisk -q " + quote(disk()) + " 2>&1");
        ASSERT_EQ(out, "");
        if (startUi) startSetup("Operations", env_);
    }
    void startSetup(const char* first, const std::string& env = "") {
        Session::start(env + " " + setup() + " --disk " + quote(disk()));
        ASSERT_TRUE(waitFor(first)) << screen();
    }
    std::string setup() const { return quote(std::string(VS_DIST_DIR) + "/setup") + " --dir " + quote(dir_); }
    void TearDown() override {
        if (dir_.empty()) return;
        stop();
        run("rm -rf " + quote(dir_));
    }
    std::string disk() const { return dir_ + "/hd.img"; }
    // Operations, the partition editor, the operations menu of the cylinder under the cursor.
    void operations_menu(int rights) {
        for (const char* k : {"Down", "Down", "Enter", "Down", "Down", "Down", "Down", "Enter"}) keys(k);
        ASSERT_TRUE(waitFor("Partition editor")) << screen();
        for (int i = 0; i < rights; ++i) keys("Right");
        keys("Enter");
        ASSERT_TRUE(waitFor("Format")) << screen();
    }
    std::string fsck(uint32_t first, uint32_t count) {
        const std::string part = dir_ + "/part.img";
        run("dd if=" + quote(disk()) + " of=" + quote(part) + " bs=512 skip=" + std::to_string(first) +
            " count=" + std::to_string(count) + " conv=sparse status=none");
        return run("fsck.fat -n " + quote(part) + " 2>&1; echo status=$?");
    }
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

TEST_F(OpsTui, CancelDuringTheSurfaceCheckAsksAndStops) {
    // The old boot sector stays: nothing is written before the FATs.
    // Slow reads, so that the surface check runs long enough to be stopped.
    env_ = "VAREK_FAULTS=80:r:100000-4104063:slow";
    begin(4096000);
    run("printf 'OLDBOOT' | dd of=" + quote(disk()) + " bs=1 seek=$((8064*512+3)) conv=notrunc status=none");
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
    EXPECT_EQ(run("dd if=" + quote(disk()) + " bs=1 skip=$((8064*512+3)) count=7 status=none"), "OLDBOOT");
}

TEST_F(OpsTui, MoveToTheStartAndSave) {
    begin(204800);
    operations_menu(2);
    keys("Down");
    keys("Down");
    keys("Enter");  // Move
    ASSERT_TRUE(waitFor("New place")) << screen();
    keys("Down");
    keys("Down");  // At the start of the disk
    keys("Enter");  // Continue
    ASSERT_TRUE(waitFor("has been moved", 60)) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Close")) << screen();
    keys("Enter");
    keys("Escape");  // leave the editor: save
    ASSERT_TRUE(waitFor("?")) << screen();
    keys("Enter");
    for (int i = 0; i < 4 && exitStatus(0) < 0; ++i) keys("Escape");
    const std::string table = run("sfdisk --dump " + quote(disk()));
    EXPECT_NE(table.find("start=         126, size=      204800"), std::string::npos) << table;
}

TEST_F(OpsTui, AMoveACrashInterruptedIsFinishedAtTheNextStart) {
    begin(204800, false);
    run("cd " + quote(dir_) + " && " + setup() + " --disk " + quote(disk()) + " format 0 --yes >/dev/null 2>&1");
    run("cd " + quote(dir_) + " && VAREK_FAULTS=80:w:*:killafter:20 " + setup() + " --disk " + quote(disk()) +
        " move 0 --start --yes >/dev/null 2>&1");
    ASSERT_EQ(access((dir_ + "/move.jnl").c_str(), F_OK), 0) << "the move was not interrupted";
    startSetup("was interrupted");
    keys("Enter");  // Yes
    ASSERT_TRUE(waitFor("has been moved", 60)) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Close")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Operations")) << screen();
    EXPECT_NE(access((dir_ + "/move.jnl").c_str(), F_OK), 0);
    const std::string table = run("sfdisk --dump " + quote(disk()));
    EXPECT_NE(table.find("start=         126, size=      204800"), std::string::npos) << table;
    const std::string out = fsck(126, 204800);
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
}

}  // namespace
