// The settings backups, the boot-sector patch and the setup options through the real
// menus of setup in a tmux pane, on a scratch program directory and disk image.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "disk/records.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/tui/setup_tui.h"

namespace {

class SetupDialogsTui : public tmux_test::SetupTui {
protected:
    // In the open backups dialog: Ins, a comment, Enter, until the new entry is listed.
    void add_in_dialog(const std::string& comment) {
        keys("IC");
        ASSERT_TRUE(waitFor("Comment for this backup")) << screen();
        keys("-l '" + comment + "'");
        keys("Enter");
        ASSERT_TRUE(waitFor(": " + comment)) << screen();
    }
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
    ASSERT_NO_FATAL_FAILURE(add_in_dialog("from the menu"));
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

// A list held open while another run adds a backup is not saved over that backup.
TEST_F(SetupDialogsTui, AListChangedByAnotherRunIsNotSavedOverIt) {
    ASSERT_NE(command("install --yes").find("has been installed"), std::string::npos);
    start();
    menu(2, 2, "Partition editor");
    ASSERT_TRUE(waitFor("Settings backups")) << screen();
    ASSERT_NO_FATAL_FAILURE(add_in_dialog("from the menu"));
    command("backup add --comment elsewhere");  // meanwhile, from a terminal
    ASSERT_NE(command("backup list").find(": elsewhere"), std::string::npos) << command("backup list");
    keys("Escape");
    ASSERT_TRUE(waitFor("Save them?")) << screen();
    keys("Enter");  // Yes
    ASSERT_TRUE(waitFor("changed the")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Licence agreement")) << screen();
    const std::string list = command("backup list");
    EXPECT_NE(list.find(": elsewhere"), std::string::npos) << list;
    EXPECT_EQ(list.find(": from the menu"), std::string::npos) << list;
}

// A backup file that cannot be read is named when the dialog opens; saving moves it aside
// under a name the dialog tells, and the new list starts without it.
TEST_F(SetupDialogsTui, ADamagedBackupFileIsMovedAsideWhenTheListIsSaved) {
    ASSERT_NE(command("install --yes").find("has been installed"), std::string::npos);
    ASSERT_TRUE(test_support::write_text(prog_ + "/backups.321", "damaged"));
    start();
    menu(2, 2, "Partition editor");
    ASSERT_TRUE(waitFor("cannot be read")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Ins Add")) << screen();
    ASSERT_NO_FATAL_FAILURE(add_in_dialog("after the damage"));
    keys("Escape");
    ASSERT_TRUE(waitFor("Save them?")) << screen();
    keys("Enter");  // Yes
    ASSERT_TRUE(waitFor("backups.321.bad")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Licence agreement")) << screen();
    EXPECT_EQ(test_support::read_text(prog_ + "/backups.321.bad"), "damaged");
    const std::string list = command("backup list");
    EXPECT_NE(list.find("0  "), std::string::npos) << list;
    EXPECT_NE(list.find(": after the damage"), std::string::npos) << list;
}

TEST_F(SetupDialogsTui, PatchOfAFileChosenInTheFileDialog) {
    // A FAT16 boot sector naming DOS's system files, in the program directory.
    const std::string img = dir_.file("v.img");
    const test_support::RunResult mkfs = test_support::run_program({"mkfs.fat", "-C", "-F", "16", img, "20000"});
    ASSERT_EQ(mkfs.status, 0) << mkfs.both();
    std::vector<uint8_t> sector = test_support::read_file(img);
    ASSERT_GE(sector.size(), 512u);
    sector.resize(512);
    std::memcpy(&sector[480], "IO      SYSMSDOS   SYS", 22);
    ASSERT_TRUE(test_support::write_file(prog_ + "/vbr.bin", sector));
    start();
    menu(2, 3, "Partition editor");
    ASSERT_TRUE(waitFor("Boot-sector patch")) << screen();
    EXPECT_TRUE(waitFor("Boot sector file")) << "a disk without boot entries offers the file only: " << screen();
    keys("Enter");  // OK
    ASSERT_TRUE(waitFor("vbr.bin")) << screen();
    // The field keeps its pattern whole beside its label.
    EXPECT_NE(screen().find("File  *.[bB][iI][nN]"), std::string::npos) << screen();
    keys("Tab");  // into the list: "[..]", then the file
    keys("Down");
    keys("Enter");
    ASSERT_TRUE(waitFor("has been patched")) << screen();
    EXPECT_NE(screen().find("Information"), std::string::npos) << screen();
    keys("Enter");
    std::vector<uint8_t> now = test_support::read_file(prog_ + "/vbr.bin");
    ASSERT_EQ(now.size(), 512u);
    EXPECT_EQ(uint8_t(now[508]), 0x33);
    EXPECT_EQ(uint8_t(now[509]), 0xCC);
    EXPECT_EQ(0, std::memcmp(now.data(), sector.data(), 62)) << "the BPB stays";
}

// Without Varek on the disk the dialog still offers the disk's FAT partitions, by their ids.
TEST_F(SetupDialogsTui, PatchOffersEveryFatPartitionOfTheDisk) {
    if (!test_support::have_tool("sfdisk") || !test_support::have_tool("mkfs.fat"))
        GTEST_SKIP() << "sfdisk or mkfs.fat is missing";
    const std::string q = test_support::shell_quote(disk());
    const test_support::RunResult t = test_support::run_shell(
        "printf 'label: dos\\nstart=2048, size=40960, type=6\\n' | sfdisk -q " + q + " && mkfs.fat -g 16/63 --offset 2048 -F 16 " +
        q + " 20000");  // the BIOS's geometry: no question about it
    ASSERT_EQ(t.status, 0) << t.both();
    ASSERT_TRUE(test_support::patch_file(disk(), 2048 * 512 + 480,
                                         test_support::Bytes{'I', 'O', ' ', ' ', ' ', ' ', ' ', ' ', 'S', 'Y', 'S', 'M',
                                                             'S', 'D', 'O', 'S', ' ', ' ', ' ', 'S', 'Y', 'S'}));
    start();
    menu(2, 3, "Partition editor");
    ASSERT_TRUE(waitFor("Boot-sector patch")) << screen();
    ASSERT_TRUE(waitFor("0 FAT16")) << "the partition comes first: " << screen();
    keys("Enter");  // OK: the partition, DOS
    ASSERT_TRUE(waitFor("has been patched")) << screen();
    keys("Enter");
    const std::vector<uint8_t> all = test_support::read_file(disk());
    ASSERT_GT(all.size(), 2048u * 512 + 510);
    EXPECT_EQ(all[2048 * 512 + 508], 0x33);
    EXPECT_EQ(all[2048 * 512 + 509], 0xCC);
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
    quit();
    EXPECT_EQ(setting("SetupLanguage"), "eng");
    EXPECT_EQ(setting("AskForTrack"), "yes");
    EXPECT_EQ(setting("ShowLicense"), "no");
}

}  // namespace

namespace {

class LicenceTui : public SetupDialogsTui {
protected:
    void firstRun(const std::string& errors = "") {
        set_setting("TimesOpened", "0");
        start("I agree", errors);
        EXPECT_TRUE(waitFor("MIT License")) << "license.man from manual.arh: " << screen();
    }
};

TEST_F(LicenceTui, DeclinedAtTheFirstRunEndsTheProgramAndAsksAgainNextTime) {
    const std::string errors = prog_ + "/errors.txt";
    firstRun(errors);
    EXPECT_EQ(screen().find("SOFTWARE."), std::string::npos) << "the end of the text is below: " << screen();
    keys("NPage");  // the page keys scroll the text, the focus stays on the buttons
    EXPECT_TRUE(waitFor("SOFTWARE.")) << screen();
    keys("Right");  // Decline
    keys("Right");  // no further
    keys("Enter");
    EXPECT_EQ(exitStatus(), 1) << screen();
    EXPECT_EQ(test_support::read_text(errors), "setup: the licence agreement was declined; nothing was changed\n");
    EXPECT_EQ(setting("TimesOpened"), "0");
}

// What setup says after the screen is in the language the screen spoke.
TEST_F(LicenceTui, DeclinedInGermanIsToldInGerman) {
    ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                         test_support::read_text(prog_ + "/setup.ini") + "SetupLanguage = ger\n"));
    const std::string errors = prog_ + "/errors.txt";
    set_setting("TimesOpened", "0");
    start("Zustimmen", errors);
    keys("Right");  // Ablehnen
    keys("Enter");
    EXPECT_EQ(exitStatus(), 1) << screen();
    EXPECT_EQ(test_support::read_text(errors), "setup: der Lizenzvertrag wurde abgelehnt; nichts wurde ge\xc3\xa4ndert\n");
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
