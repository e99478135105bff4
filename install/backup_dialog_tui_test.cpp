// The backups dialog and another run of setup at once: a list held open while the other
// run adds a backup is not saved over that backup.
#include <gtest/gtest.h>

#include <string>

#include "tests/tui/setup_tui.h"

namespace {

using BackupDialogTui = tmux_test::SetupTui;

TEST_F(BackupDialogTui, AListChangedByAnotherRunIsNotSavedOverIt) {
    ASSERT_NE(command("install --yes").find("has been installed"), std::string::npos);
    start();
    menu(2, 2, "Partition editor");
    ASSERT_TRUE(waitFor("Settings backups")) << screen();
    keys("IC");
    ASSERT_TRUE(waitFor("Comment for this backup")) << screen();
    keys("-l 'from the menu'");
    keys("Enter");
    ASSERT_TRUE(waitFor(": from the menu")) << screen();
    // Meanwhile, from a terminal.
    command("backup add --comment elsewhere");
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

}  // namespace
