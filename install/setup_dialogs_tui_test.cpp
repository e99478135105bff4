// The settings backups, the boot-sector patch and the setup options through the real
// menus of setup in a tmux pane, on a scratch program directory and disk image.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_disk.h"
#include "tests/tui/tmux_session.h"

namespace {

using tmux_test::quote;
using tmux_test::run;

class SetupDialogsTui : public ::testing::Test, protected tmux_test::Session {
protected:
    void SetUp() override {
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        setup_ = std::string(VS_DIST_DIR) + "/setup";
        if (access(setup_.c_str(), X_OK) != 0) GTEST_SKIP() << "setup is not built";
        if (access((std::string(VS_DIST_DIR) + "/engprof.arh").c_str(), F_OK) != 0)
            GTEST_SKIP() << "the archives are not built";
        prog_ = dir_.file("prog");
        const std::string cmd = "mkdir " + quote(prog_) + " && cd " + quote(VS_DIST_DIR) +
                                " && cp *.arh *.fnt message.* fonts.ini fsc.ini " + quote(prog_) + " && cp " +
                                quote(VS_SOURCE_DIR "/data/setup.ini") + " " + quote(prog_) +
                                " && echo 'TimesOpened = 4' >> " + quote(prog_ + "/setup.ini") +
                                " && truncate -s 64M " + quote(dir_.file("hd.img"));
        ASSERT_EQ(system(cmd.c_str()), 0);
        use_directory(dir_.path());
    }
    void TearDown() override { stop(); }

    std::string command(const std::string& args) {
        return run(quote(setup_) + " --dir " + quote(prog_) + " --disk " + quote(dir_.file("hd.img")) + " " + args +
                   " </dev/null 2>&1");
    }
    void start(const char* first = "Licence agreement") {
        Session::start(quote(setup_) + " --dir " + quote(prog_) + " --disk " + quote(dir_.file("hd.img")));
        ASSERT_TRUE(waitFor(first)) << screen();
    }
    // From the main menu (Operations is 2 down, Settings 3) into an entry of the submenu.
    void menu(int mainDowns, int subDowns, const char* submenuEntry) {
        for (int i = 0; i < mainDowns; ++i) keys("Down");
        keys("Enter");
        ASSERT_TRUE(waitFor(submenuEntry)) << screen();
        for (int i = 0; i < subDowns; ++i) keys("Down");
        keys("Enter");
    }
    std::string setting(const std::string& key) {
        std::ifstream in(prog_ + "/setup.ini");
        std::string l;
        while (std::getline(in, l))
            if (l.rfind(key + " = ", 0) == 0) return l.substr(key.size() + 3);
        return "<missing>";
    }
    bool exists(const std::string& name) const { return access((prog_ + "/" + name).c_str(), F_OK) == 0; }

    testing_support::ScratchDir dir_;
    std::string setup_, prog_;
};

TEST_F(SetupDialogsTui, BackupsAreAddedAndSavedOnlyWhenChanged) {
    ASSERT_NE(command("install --yes").find("has been installed"), std::string::npos);
    start();
    menu(2, 2, "Partition editor");
    ASSERT_TRUE(waitFor("Settings backups")) << screen();
    EXPECT_TRUE(waitFor("Ins Add")) << "the dialog's own status line: " << screen();
    keys("Escape");  // nothing changed: no question, no file
    ASSERT_TRUE(waitFor("Licence agreement")) << screen();
    EXPECT_FALSE(exists("backups.321"));

    menu(0, 2, "Partition editor");  // the main menu's focus stayed on Operations
    ASSERT_TRUE(waitFor("Settings backups")) << screen();
    keys("IC");
    ASSERT_TRUE(waitFor("Comment for this backup")) << screen();
    keys("-l 'from the menu'");
    keys("Enter");
    ASSERT_TRUE(waitFor(": from the menu")) << screen();
    EXPECT_TRUE(waitFor("VIRTUAL DISK")) << "the details of the new entry: " << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("Save them?")) << screen();
    keys("Escape");  // leaving the question keeps the dialog open
    EXPECT_TRUE(waitFor("Ins Add")) << screen();
    EXPECT_FALSE(exists("backups.321"));
    keys("Escape");
    ASSERT_TRUE(waitFor("Save them?")) << screen();
    keys("Enter");  // Yes
    ASSERT_TRUE(waitFor("Licence agreement")) << screen();
    EXPECT_NE(command("backup list").find("0  "), std::string::npos);
    EXPECT_NE(command("backup list").find(": from the menu"), std::string::npos);
}

TEST_F(SetupDialogsTui, PatchOfAFileChosenInTheFileDialog) {
    // A FAT16 boot sector naming DOS's system files, in the program directory.
    const std::string img = dir_.file("v.img");
    ASSERT_EQ(system(("mkfs.fat -C -F 16 " + quote(img) + " 20000 >/dev/null 2>&1").c_str()), 0);
    std::vector<char> sector(512);
    std::ifstream(img, std::ios::binary).read(sector.data(), 512);
    std::memcpy(&sector[480], "IO      SYSMSDOS   SYS", 22);
    std::ofstream(prog_ + "/vbr.bin", std::ios::binary).write(sector.data(), 512);
    start();
    menu(2, 3, "Partition editor");
    ASSERT_TRUE(waitFor("Boot-sector patch")) << screen();
    EXPECT_TRUE(waitFor("Boot sector file")) << "a disk without boot entries offers the file only: " << screen();
    keys("Enter");  // OK
    ASSERT_TRUE(waitFor("vbr.bin")) << screen();
    keys("Tab");  // into the list: "[..]", then the file
    keys("Down");
    keys("Enter");
    ASSERT_TRUE(waitFor("has been patched")) << screen();
    keys("Enter");
    std::vector<char> now(512);
    std::ifstream(prog_ + "/vbr.bin", std::ios::binary).read(now.data(), 512);
    EXPECT_EQ(uint8_t(now[508]), 0x33);
    EXPECT_EQ(uint8_t(now[509]), 0xCC);
    EXPECT_EQ(0, std::memcmp(now.data(), sector.data(), 62)) << "the BPB stays";
}

TEST_F(SetupDialogsTui, LanguageSwitchRebuildsTheWholeInterfaceAndBack) {
    start();
    menu(3, 2, "Setup options");
    ASSERT_TRUE(waitFor("Language of Setup")) << screen();
    EXPECT_TRUE(waitFor("(\u2022) English")) << "no setting: English is chosen: " << screen();
    keys("Down");   // Deutsch
    keys("Tab");    // the check boxes
    keys("Space");  // Ask for the track
    keys("Enter");  // OK
    ASSERT_TRUE(waitFor("Lizenzvertrag")) << screen();
    EXPECT_TRUE(waitFor("Beenden")) << screen();
    EXPECT_NE(screen().find("Varek Setup"), std::string::npos);

    menu(3, 2, "Einstellungen");  // the rebuilt menu starts at its first button again
    ASSERT_TRUE(waitFor("Sprache von Setup")) << screen();
    keys("Up");     // English
    keys("Enter");
    ASSERT_TRUE(waitFor("Licence agreement")) << screen();
    // Cancel changes nothing.
    menu(3, 2, "Setup options");  // rebuilt again
    ASSERT_TRUE(waitFor("Language of Setup")) << screen();
    keys("Down");
    keys("Escape");
    ASSERT_TRUE(waitFor("Licence agreement")) << screen();
    for (int i = 0; i < 3 && exitStatus(0) < 0; ++i) keys("Escape");
    EXPECT_EQ(exitStatus(), 0) << screen();
    EXPECT_EQ(setting("SetupLanguage"), "eng");
    EXPECT_EQ(setting("AskForTrack"), "yes");
    EXPECT_EQ(setting("ShowLicense"), "no");
}

}  // namespace

namespace {

class LicenceTui : public SetupDialogsTui {
protected:
    void firstRun() {
        ASSERT_EQ(system(("sed -i 's/^TimesOpened = .*/TimesOpened = 0/' " + quote(prog_ + "/setup.ini")).c_str()), 0);
        start("I agree");
        EXPECT_TRUE(waitFor("MIT License")) << "license.man from manual.arh: " << screen();
    }
};

TEST_F(LicenceTui, DeclinedAtTheFirstRunEndsTheProgramAndAsksAgainNextTime) {
    firstRun();
    EXPECT_EQ(screen().find("SOFTWARE."), std::string::npos) << "the end of the text is below: " << screen();
    keys("NPage");  // the page keys scroll the text, the focus stays on the buttons
    EXPECT_TRUE(waitFor("SOFTWARE.")) << screen();
    keys("Right");  // Decline
    keys("Right");  // no further
    keys("Enter");
    EXPECT_EQ(exitStatus(), 0) << screen();
    EXPECT_EQ(setting("TimesOpened"), "0");
}

TEST_F(LicenceTui, AgreedAtTheFirstRunCountsTheRunAndTheMenuEntryShowsItAgain) {
    firstRun();
    keys("Right");
    keys("Left");  // back to Agree
    keys("Enter");
    ASSERT_TRUE(waitFor("Documentation")) << screen();
    keys("Enter");  // "MM.lics": the agreement again
    ASSERT_TRUE(waitFor("I agree")) << screen();
    keys("Enter");  // Agree: the menu stays
    ASSERT_TRUE(waitFor("Documentation")) << screen();
    EXPECT_EQ(exitStatus(0), -1);
    keys("Enter");
    ASSERT_TRUE(waitFor("I decline")) << screen();
    keys("Escape");  // any end but Agree declines: the program ends
    EXPECT_EQ(exitStatus(), 0) << screen();
    EXPECT_EQ(setting("TimesOpened"), "1");
}

}  // namespace
