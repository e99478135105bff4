// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>

#include "shell/menu.h"

#include <string>

#include "config/catalog.h"
#include "config/message_box.h"
#include "platform/vpc.h"
#include "shell/app.h"
#include "shell/host.h"
#include "shell/startup.h"

namespace {

int quiet(const char*, uint16_t) { return cmOK; }

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        messageEnv.clear();
        shell::bootDisketteState = 0;
        shell::exitStatus = 0;
        set_message_presenter(quiet);
        vpc::reset();
        shell::detect_host();
    }
    void TearDown() override {
        messageEnv.clear();
        set_message_presenter(nullptr);
        shell::menuTasks = shell::MenuTasks{};
        vpc::reset();
    }
};

TEST_F(MenuTest, WidthFollowsTheLongestCaption) {
    struct Case {
        int longest;
        int width;
    } cases[] = {{0, 18}, {10, 28}, {11, 28}, {12, 30}, {13, 30}, {20, 38}};
    for (const Case& c : cases) {
        messageEnv.clear();
        messageEnv.set(String("ST.font"), String("f"));
        messageEnv.set(String("ST.version"), String(std::string(size_t(c.longest), 'v').c_str()));
        messageEnv.set(String("ST.setup"), String("s"));
        const shell::MenuLayout l = shell::button_menu_layout(shell::settingsMenuItems);
        EXPECT_EQ(l.width, c.width) << c.longest;
        EXPECT_EQ(l.height, 2 * 3 + 3);
        ASSERT_EQ(l.buttons.size(), 3u);
        EXPECT_EQ(l.buttons[2].ay, 6);
        EXPECT_EQ(l.buttons[2].by, 8);
        EXPECT_EQ(l.buttons[2].ax, 2);
        EXPECT_EQ(l.buttons[2].bx, c.width - 2);
    }
}

TEST_F(MenuTest, RunFromDisketteOnlyWithAPreparedDiskette) {
    messageEnv.set(String("MM.runs"), String(std::string(30, 'r').c_str()));
    for (int state : {0, 1, 2}) {
        shell::bootDisketteState = state;
        const shell::MenuLayout l = shell::button_menu_layout(shell::operationsMenuItems);
        EXPECT_EQ(l.shown.size(), state == 2 ? 6u : 5u) << state;
        EXPECT_EQ(l.width, 48) << "hidden captions still count";
        EXPECT_EQ(l.height, 2 * int(l.shown.size()) + 3);
    }
    EXPECT_EQ(shell::button_menu_layout(shell::mainMenuItems).shown.size(), 5u);
}

TEST_F(MenuTest, ActionResults) {
    // One disk at most: no question is asked, disk 0 is taken.
    static int installedOn = -2;
    shell::menuTasks.install = [](int disk) { installedOn = disk; };
    EXPECT_EQ(shell::action_install(), shell::kCloseMenu);
    EXPECT_EQ(installedOn, 0);
    EXPECT_EQ(shell::action_run_from_diskette(), shell::kEndInterface);
    EXPECT_EQ(shell::exitStatus, 128);
    EXPECT_EQ(shell::action_docs(), 0);
    EXPECT_EQ(shell::action_license(), 0);  // no agreement task yet: agreed
    shell::menuTasks.showAgreement = [] { return 1; };
    EXPECT_EQ(shell::action_license(), 1);
    for (auto action : {shell::action_font, shell::action_version, shell::action_setup_options,
                        shell::action_bootfix, shell::action_backups, shell::action_remove,
                        shell::action_partitions})
        EXPECT_EQ(action(), shell::kCloseMenu);
}

TEST_F(MenuTest, ForeignHostsRefuseDiskWork) {
    ASSERT_TRUE(vpc::set_host_profile("nt"));
    shell::detect_host();
    static int calls = 0;
    shell::menuTasks.install = [](int) { ++calls; };
    shell::menuTasks.backups = [] { ++calls; };
    shell::menuTasks.bootFix = [](int) { ++calls; };
    for (auto action : {shell::action_install, shell::action_remove, shell::action_backups,
                        shell::action_partitions})
        EXPECT_EQ(action(), shell::kRefused);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(shell::action_bootfix(), shell::kCloseMenu);  // the patch is allowed anywhere
    EXPECT_EQ(calls, 1);
}

TEST_F(MenuTest, StartupCommandCountsRuns) {
    shell::timesOpened = 7;
    EXPECT_TRUE(shell::startup_command());
    EXPECT_EQ(shell::timesOpened, 8);
    shell::timesOpened = 0;
    static int shown = 0;
    shell::menuTasks.showAgreement = [] { return ++shown, 1; };
    EXPECT_FALSE(shell::startup_command());  // declined at the first run
    EXPECT_EQ(shell::timesOpened, 0);
    shell::menuTasks.showAgreement = [] { return ++shown, 0; };
    EXPECT_TRUE(shell::startup_command());
    EXPECT_EQ(shell::timesOpened, 1);
    EXPECT_TRUE(shell::startup_command());  // not asked again
    EXPECT_EQ(shown, 2);
}

TEST_F(MenuTest, HeaderAndFooter) {
    messageEnv.set(String("HEADER"), String("Varek Setup "));
    messageEnv.set(String("FOOTER"), String("Esc: back"));
    EXPECT_STREQ(shell::header_text().text(), "\x03Varek Setup 3.21.00");
    EXPECT_STREQ(shell::footer_text().text(), "\x03" "Esc: back");
}

}  // namespace
