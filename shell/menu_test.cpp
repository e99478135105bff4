// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>

#include "shell/menu.h"
#include "shell/options_dialog.h"

#include <string>

#include "config/catalog.h"
#include "config/message_box.h"
#include "disk/dos.h"
#include "docs/docs_menu.h"
#include "install/install_menu.h"
#include "partitions/editor_menu.h"
#include "platform/vpc.h"
#include "shell/app.h"
#include "shell/startup.h"
#include "install/session.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/scripted_port.h"

namespace {

// The session is built from the port and the disk table, so both are declared before it: members
// are constructed in this order and destroyed in reverse, and the session goes first. The machine
// guard is the first member, so it outlives everything that a test does with the machine.
class MenuTest : public ::testing::Test {
protected:
    test_support::MachineGuard machine_;
    test_support::ScriptedPort user_;
    disk::DiskTable disks_;
    install::Session session_{config::Places{}, user_, disks_};
};

TEST_F(MenuTest, WidthFollowsTheLongestCaption) {
    // The width is the longest caption plus 18, rounded down to even, so neighbouring lengths
    // share a width: 10 gives 28, and 11 gives 29, which drops to 28 as well. 12 is the first
    // length to reach 30.
    struct Case {
        int longest;
        int width;
    } cases[] = {{0, 18}, {10, 28}, {11, 28}, {12, 30}, {13, 30}, {20, 38}};
    for (const Case& c : cases) {
        session_.catalogues.messages.clear();
        session_.catalogues.messages.set(String("ST.font"), String("f"));
        session_.catalogues.messages.set(String("ST.version"), String(std::string(size_t(c.longest), 'v').c_str()));
        session_.catalogues.messages.set(String("ST.setup"), String("s"));
        const shell::MenuLayout l = shell::button_menu_layout(shell::settingsMenuItems, session_);
        EXPECT_EQ(l.width, c.width) << c.longest;
        EXPECT_EQ(l.height, 2 * 3 + 3);
        ASSERT_EQ(l.buttons.size(), 3u);
        // Buttons are two rows high and follow each other without a gap, so the third covers rows
        // 6 to 8 of a window 9 high. Two columns stay free at its left and right.
        EXPECT_EQ(l.buttons[2].ay, 6);
        EXPECT_EQ(l.buttons[2].by, 8);
        EXPECT_EQ(l.buttons[2].ax, 2);
        EXPECT_EQ(l.buttons[2].bx, c.width - 2);
    }
}

TEST_F(MenuTest, RunFromDisketteOnlyWithAPreparedDiskette) {
    // This caption is the longest of the menu on purpose: 30 + 18 = 48. The width must stay 48 in
    // the states where its button is hidden, while the height follows the buttons shown, 13 for
    // five and 15 for six.
    session_.catalogues.messages.set(String("MM.runs"), String(std::string(30, 'r').c_str()));
    for (int state : {0, 1, 2}) {
        session_.bootDisketteState = state;
        const shell::MenuLayout l = shell::button_menu_layout(shell::operationsMenuItems, session_);
        EXPECT_EQ(l.shown.size(), state == 2 ? 6u : 5u) << state;
        EXPECT_EQ(l.width, 48) << "hidden captions still count";
        EXPECT_EQ(l.height, 2 * int(l.shown.size()) + 3);
    }
    EXPECT_EQ(shell::button_menu_layout(shell::mainMenuItems, session_).shown.size(), 5u);
}

TEST_F(MenuTest, ActionResults) {
    // This action reports through two channels: the result ends the interface, and the session's
    // exit status 128 is the one that the help text documents for starting from the boot diskette.
    EXPECT_EQ(shell::action_run_from_diskette(session_), shell::kEndInterface);
    EXPECT_EQ(session_.exitStatus, 128);
    EXPECT_EQ(docs::menu_docs(session_), 0);  // no desktop: the viewer does not open
    EXPECT_EQ(install::menu_licence(session_), 1);  // no desktop: no dialog, which counts as declined
    // Without a desktop these actions close the menu without a word to the user, which the empty
    // port below confirms.
    for (auto action : {install::menu_font, install::menu_version, shell::menu_setup_options,
                        install::menu_bootfix, install::menu_backups})
        EXPECT_EQ(action(session_), shell::kCloseMenu);
    EXPECT_TRUE(user_.shown.empty()) << user_.texts();
}

TEST_F(MenuTest, ForeignHostsRefuseDiskWork) {
    // The profile has to be set before detect_host, which looks at the host again. ASSERT stops
    // the test here if the profile is unknown, as the refusals below would then prove nothing.
    ASSERT_TRUE(vpc::set_host_profile("nt"));
    dos::detect_host();
    for (auto action : {install::menu_install, install::menu_remove, install::menu_backups,
                        partitions::menu_partitions}) {
        // A new port and session for each action: the text comparison below expects exactly one
        // message, so nothing may be left from the action before.
        test_support::ScriptedPort user;
        disk::DiskTable disks;
        install::Session session(config::Places{}, user, disks);
        session.catalogues.messages.set(String("nonDOS"), String("Needs DOS"));
        EXPECT_EQ(action(session), shell::kRefused);
        EXPECT_EQ(user.texts(), "Needs DOS\n");
    }
    EXPECT_EQ(install::menu_bootfix(session_), shell::kCloseMenu);  // the patch is allowed anywhere
    EXPECT_TRUE(user_.shown.empty());
}

TEST_F(MenuTest, StartupCommandCountsRuns) {
    static int shown = 0;
    static int answer = 0;
    // The lambda captures nothing, so its counter and its answer are static. It counts the call
    // first and then returns the answer: 0 accepts the licence, 1 declines it.
    auto licence = [](install::Session&) { return ++shown, answer; };
    session_.timesOpened = 7;
    EXPECT_TRUE(shell::startup_command(session_, licence));
    EXPECT_EQ(session_.timesOpened, 8);
    EXPECT_EQ(shown, 0);
    // A count of 0 means a first run. Declining leaves it at 0, so the next start asks again;
    // accepting raises it to 1, and from then on the licence is skipped. That makes two questions
    // in the whole test.
    session_.timesOpened = 0;
    answer = 1;
    EXPECT_FALSE(shell::startup_command(session_, licence));  // declined at the first run
    EXPECT_EQ(session_.timesOpened, 0);
    answer = 0;
    EXPECT_TRUE(shell::startup_command(session_, licence));
    EXPECT_EQ(session_.timesOpened, 1);
    EXPECT_TRUE(shell::startup_command(session_, licence));  // not asked again
    EXPECT_EQ(shown, 2);
}

TEST_F(MenuTest, HeaderAndFooter) {
    session_.catalogues.messages.set(String("HEADER"), String("Varek Setup "));
    session_.catalogues.messages.set(String("FOOTER"), String("Esc: back"));
    EXPECT_STREQ(shell::header_text(session_.catalogues).text(), "\x03Varek Setup 3.21.00");
    // The literal is split because a hex escape takes all the hex digits that follow: joined, the
    // E of "Esc" would become part of the escape. The header needs no split, since V is not a hex
    // digit.
    EXPECT_STREQ(shell::footer_text(session_.catalogues).text(), "\x03" "Esc: back");
}

// The user is told things in the session's language while the session lives, by the
// port the interface puts in as well; once the session ends, the port speaks as it did
// before, not from tables that are gone.
TEST(SessionTexts, ThePortSpeaksFromTheSessionWhileItLives) {
    // The early texts are declared before the port that uses them, so they are still there when it
    // falls back to them after the session.
    test_support::TestCatalogues early{{"OK", "Gut"}};
    test_support::ScriptedPort user{early};
    disk::DiskTable disks;
    {
        install::Session session(config::Places{}, user, disks);
        session.catalogues.messages.set(String("OK"), String("Jawohl"));
        EXPECT_STREQ(message_text(user, "OK").text(), "Jawohl");
        test_support::ScriptedPort screen;
        // The second port was made without texts, yet it answers from the session's catalogue
        // while it is in use. The inner block ends both the loan and the session before the last
        // check.
        const install::Session::PortInUse dialogs(session, screen);
        EXPECT_STREQ(message_text(session.user(), "OK").text(), "Jawohl");
    }
    EXPECT_STREQ(message_text(user, "OK").text(), "Gut");
}

}  // namespace
