// The real setup in a tmux pane on a scratch program directory: keys in, screen text out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <clocale>
#include <cstdlib>

#include "tests/support/scratch.h"
#include "tests/tui/tmux_session.h"

namespace {

using tmux_test::quote;
using tmux_test::run;

const char* kCatalogue =
    "HEADER = \"Varek Setup \"\n"
    "FOOTER = \"Esc: back   F4: disk check\"\n"
    "MM = Main menu\nMM.lics = Licence\nMM.docs = Documentation\nMM.oper = Operations\n"
    "MM.extn = Settings\nMM.quit = Quit\nMM.runs = Run Varek\n"
    "OP.install = Install\nOP.remove = Remove\nOP.backups = Backups\nOP.bootfix = Boot fix\n"
    "OP.prtwork = Partitions\nST.font = Font\nST.version = Version\nST.setup = Options\n"
    "OK = OK\nCancel = Cancel\nYes = Yes\nNo = No\nWarning = Warning\nError = Error\n"
    "Info = Information\nConfirm = Question\nDisk.Choose = Choose a disk\nDisk = HDD\n"
    "Continue = Continue\nnonDOS = \"Disk work needs plain DOS\"\n"
    "TooSmall = Too small: needs %d x %d\n";

class Tui : public ::testing::Test, protected tmux_test::Session {
protected:
    void SetUp() override {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        write("message.eng", kCatalogue);
        write("setup.ini", "TimesOpened = 7\n");
        use_directory(dir_);
    }
    // The server goes before its directory does.
    void TearDown() override { stop(); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name) << text;
    }
    // A sparse image of `megabytes`.
    std::string disk(const std::string& name, int megabytes) {
        const std::string path = dir_ + "/" + name;
        EXPECT_FALSE(test_support::exists(path));
        EXPECT_TRUE(test_support::make_sparse(path, uint64_t(megabytes) << 20));
        return path;
    }
    void start(const std::string& args, const std::string& env = "") {
        Session::start(env + " " + quote(std::string(VS_DIST_DIR) + "/setup") + " --dir " + quote(dir_) +
                       " " + args);
        ASSERT_TRUE(waitFor("Main menu")) << screen();
    }
    std::string file(const std::string& name) {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string line(const std::string& s, int n) {
        std::istringstream in(s);
        std::string l;
        for (int i = 0; i <= n && std::getline(in, l); ++i) {
        }
        return l;
    }
    test_support::ScratchDir scratch_{"tui"};
    std::string dir_;
};

// The screen as rows of characters (one per cell).
std::vector<std::wstring> rows(const std::string& s) {
    std::vector<std::wstring> out;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l)) {
        std::wstring w(l.size() + 1, L'\0');
        size_t n = std::mbstowcs(w.data(), l.c_str(), w.size());
        w.resize(n == size_t(-1) ? 0 : n);
        out.push_back(w);
    }
    return out;
}

// Left column and width of the window whose top frame line carries `title`.
std::pair<int, int> window(const std::string& s, const std::wstring& title) {
    for (const std::wstring& r : rows(s)) {
        size_t t = r.find(L" " + title + L" ");
        if (t == std::wstring::npos) continue;
        size_t left = r.rfind(L'\u2554', t), right = r.find(L'\u2557', t);
        if (left == std::wstring::npos || right == std::wstring::npos) continue;
        return {int(left), int(right - left + 1)};
    }
    return {-1, -1};
}

TEST_F(Tui, MainMenuHeaderFooterAndEsc) {
    start("--disk " + quote(disk("a.img", 64)));
    const std::string s = screen();
    EXPECT_EQ(line(s, 0), std::string(30, ' ') + "Varek Setup 3.21.00");
    const std::wstring footer = rows(s).size() > 24 ? rows(s)[24] : L"";
    EXPECT_EQ(footer.find(L"Esc: back   F4: disk check"), 27u) << s;
    for (const char* caption : {"Licence", "Documentation", "Operations", "Settings", "Quit"})
        EXPECT_NE(s.find(caption), std::string::npos) << caption;
    // Longest caption 13: (13 + 18) rounded down to even = 30 columns, centred.
    EXPECT_EQ(window(s, L"Main menu"), std::make_pair(25, 30)) << s;
    keys("Escape");
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_NE(file("setup.ini").find("TimesOpened = 8"), std::string::npos) << file("setup.ini");
}

TEST_F(Tui, SubmenusOpenAndEscClosesOnlyThem) {
    start("--disk " + quote(disk("a.img", 64)));
    struct Case {
        int downs;
        const wchar_t* title;
        const char* caption;
        int width;
    } cases[] = {{2, L"Operations", "Partitions", 28}, {3, L"Settings", "Options", 24}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.downs; ++i) keys("Down");
        keys("Enter");
        ASSERT_TRUE(waitFor(c.caption)) << screen();
        const std::string s = screen();
        EXPECT_EQ(window(s, c.title).second, c.width) << s;
        EXPECT_EQ(s.find("Run Varek"), std::string::npos);  // no prepared diskette
        // Tab brings the next window to the front, not the next button of the menu.
        keys("Tab");
        EXPECT_EQ(window(screen(), L"Main menu"), std::make_pair(25, 30)) << screen();
        keys("Tab");
        EXPECT_EQ(window(screen(), c.title).second, c.width) << screen();
        keys("Escape");
        EXPECT_EQ(screen().find(c.caption), std::string::npos) << screen();
        EXPECT_NE(screen().find("Main menu"), std::string::npos);
        keys("Up");  // back to the first button: Up wraps from the top...
        keys("Down");  // ...and Down wraps back to it
        // The focus is on the button that opened the submenu; go to the top again.
        for (int i = 0; i < 5 - c.downs; ++i) keys("Down");
    }
    keys("Escape");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(Tui, DiskCheckWithOneDiskAsksNothing) {
    start("--disk " + quote(disk("a.img", 512)));
    keys("F4");
    ASSERT_TRUE(waitFor("Cylinders.: 520")) << screen();
    EXPECT_NE(screen().find("Heads.....: 32"), std::string::npos);
    EXPECT_NE(screen().find("Sectors...: 63"), std::string::npos);
    EXPECT_EQ(screen().find("Choose a disk"), std::string::npos);
    keys("Enter");
    ASSERT_TRUE(waitFor("Block: 1048575")) << screen();
    EXPECT_NE(screen().find("result: 0"), std::string::npos);
    keys("Enter");
    ASSERT_TRUE(waitFor("OK")) << screen();
    EXPECT_NE(screen().find("C "), std::string::npos);  // booted from C:
    keys("Enter");
    keys("Escape");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(Tui, DiskChoiceWithTwoDisks) {
    start("--disk " + quote(disk("a.img", 512)) + " --disk " + quote(disk("b.img", 2048)));
    keys("F4");
    ASSERT_TRUE(waitFor("Choose a disk")) << screen();
    const std::string s = screen();
    EXPECT_NE(s.find("(\u2022) HDD 0: 512 MB"), std::string::npos) << s;  // first one chosen
    EXPECT_NE(s.find("( ) HDD 1: 2048 MB"), std::string::npos) << s;
    keys("Down");  // moves the choice itself, as in a radio cluster
    EXPECT_NE(screen().find("( ) HDD 0: 512 MB"), std::string::npos) << screen();
    EXPECT_NE(screen().find("(\u2022) HDD 1: 2048 MB"), std::string::npos) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Drive.....: 1")) << screen();
    EXPECT_NE(screen().find("Heads.....: 128"), std::string::npos);
    EXPECT_NE(screen().find("Information"), std::string::npos) << "a fact, not a warning:\n" << screen();
    EXPECT_EQ(screen().find("Warning"), std::string::npos) << screen();
    keys("Enter");
    keys("Enter");
    ASSERT_TRUE(waitFor("Boot drive: C")) << screen();
    EXPECT_EQ(screen().find("Warning"), std::string::npos) << screen();
    keys("Enter");
    // Cancelled: no geometry, only the boot drive.
    keys("F4");
    ASSERT_TRUE(waitFor("Choose a disk")) << screen();
    keys("Escape");
    EXPECT_EQ(screen().find("Drive....."), std::string::npos);
    keys("Enter");
    keys("Escape");
    EXPECT_EQ(exitStatus(), 0);
}

// After the refusal box the operations menu keeps the keys: two Esc keys end the program.
TEST_F(Tui, ForeignHostRefusesDiskWork) {
    start("--host nt --disk " + quote(disk("a.img", 64)));
    keys("Down");
    keys("Down");
    keys("Enter");
    ASSERT_TRUE(waitFor("Install")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Disk work needs plain DOS")) << screen();
    keys("Enter");
    // The operations menu stays open after the refusal.
    EXPECT_EQ(screen().find("Disk work needs plain DOS"), std::string::npos);
    EXPECT_NE(screen().find("Partitions"), std::string::npos) << screen();
    keys("Escape");
    keys("Escape");
    EXPECT_EQ(exitStatus(), 0);
}

// Keys sent in one go reach the program in one read. Each must go to the control that has
// the focus once the keys before it are done: the next menu button, the window the last key
// opened, the button Tab moved to.
TEST_F(Tui, KeysTypedAheadGoWhereTheFocusIsThen) {
    const std::string one = "--disk " + quote(disk("a.img", 512));
    const std::string two = one + " --disk " + quote(disk("b.img", 2048));
    const struct {
        std::string args;
        const char* keys;
        const char* shows;   // what the keys end in
        const char* absent;  // what a key that went astray shows instead, or nullptr
    } cases[] = {
        {one, "Down Down Enter", "Partitions", nullptr},  // Operations, not Licence
        {"--host nt " + one, "Down Down Enter Enter", "Disk work needs plain DOS", nullptr},  // Install
        {two, "F4 Down Enter", "Drive.....: 1", "Drive.....: 0"},
        // Tab goes from disk to disk, then to Continue and Cancel.
        {two, "F4 Tab Tab Enter", "Drive.....: 0", "Boot drive"},
        {two, "F4 Tab Tab Tab Enter", "Boot drive: C", "Drive....."},
    };
    for (const auto& c : cases) {
        ::unlink((dir_ + "/rc").c_str());
        start(c.args);
        keys(c.keys);
        EXPECT_TRUE(waitFor(c.shows, 10)) << c.keys << "\n" << screen();
        if (c.absent) {
            EXPECT_EQ(screen().find(c.absent), std::string::npos) << c.keys << "\n" << screen();
        }
        stop();
    }
}

TEST_F(Tui, RebuildCountsEveryRun) {
    start("--disk " + quote(disk("a.img", 64)), "VAREK_TEST_RESTART=1");
    keys("Escape");
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_NE(file("setup.ini").find("TimesOpened = 9"), std::string::npos) << file("setup.ini");
}

TEST_F(Tui, ResizeRedrawsAndCentresAgain) {
    start("--disk " + quote(disk("a.img", 64)));
    ASSERT_TRUE(resize(100, 30));
    std::string s = screen();
    EXPECT_EQ(line(s, 0), std::string(40, ' ') + "Varek Setup 3.21.00") << s;
    const std::vector<std::wstring> big = rows(s);
    ASSERT_EQ(big.size(), 30u) << s;
    EXPECT_EQ(big[29].find(L"Esc: back   F4: disk check"), 37u) << s;
    EXPECT_EQ(big[1], std::wstring(100, L'\u2591')) << "the desktop is drawn again";
    EXPECT_EQ(window(s, L"Main menu"), std::make_pair(35, 30)) << s;

    // Smaller than the menu: the header says so; larger again, all comes back.
    ASSERT_TRUE(resize(40, 10));
    s = screen();
    EXPECT_NE(line(s, 0).find("Too small: needs 30 x 15"), std::string::npos) << s;
    ASSERT_TRUE(resize(80, 25));
    s = screen();
    EXPECT_EQ(line(s, 0), std::string(30, ' ') + "Varek Setup 3.21.00") << s;
    EXPECT_EQ(window(s, L"Main menu"), std::make_pair(25, 30)) << s;
    keys("Escape");
    EXPECT_EQ(exitStatus(), 0);
}

}  // namespace

namespace {

// Started from a prepared diskette: "Run Varek" shows once ivt.dat holds saved vectors, and
// ends setup with status 128 after the disk choice.
TEST_F(Tui, RunVarekFromTheDisketteEndsWith128) {
    ASSERT_EQ(::mkdir((dir_ + "/root").c_str(), 0755), 0);
    const std::string fd = dir_ + "/fd.img";
    std::ofstream(fd).close();
    ASSERT_EQ(::truncate(fd.c_str(), 1474560), 0);
    const std::string args = "--disk " + quote(disk("a.img", 64)) + " --boot-drive A --drive-root " +
                             quote(dir_ + "/root") + " --floppy " + quote(fd);
    for (bool saved : {false, true}) {
        std::string vectors(1024, '\0');
        if (saved) vectors[0x13 * 4 + 3] = '\xF0';  // INT 13h in the BIOS
        std::ofstream(dir_ + "/root/ivt.dat", std::ios::binary) << vectors;
        ::unlink((dir_ + "/rc").c_str());  // the status of the run before
        start(args);
        keys("Down");
        keys("Down");
        keys("Enter");
        ASSERT_TRUE(waitFor("Partitions")) << screen();
        if (!saved) {
            EXPECT_EQ(screen().find("Run Varek"), std::string::npos) << screen();
            keys("Escape");
            keys("Escape");
            EXPECT_EQ(exitStatus(), 0);
            continue;
        }
        ASSERT_NE(screen().find("Run Varek"), std::string::npos) << screen();
        keys("Down");
        keys("Down");
        keys("Enter");
        EXPECT_EQ(exitStatus(), 128) << screen();
    }
}

}  // namespace

namespace {

// The process id of setup in the pane (the pane's shell runs it as its child).
int setup_pid(const std::string& socketDir) {
    const std::string tmux = "tmux -S " + quote(socketDir + "/tmux.sock") + " ";
    const std::string pane = run(tmux + "display -p -t t '#{pane_pid}'");
    for (int i = 0; i < 100; ++i) {
        const std::string child = run("pgrep -P " + std::to_string(std::atoi(pane.c_str())) + " -x setup");
        if (std::atoi(child.c_str()) > 0) return std::atoi(child.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

bool gone_within(int pid, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A stop signal ends the run at the loop's next turn: the terminal is given back, the
// settings are saved as after Quit, and the status says which signal it was (the toolkit's
// own handler ended the process with "terminate called without an active exception").
TEST_F(Tui, StopSignalsEndTheRunCleanly) {
    const std::string args = "--disk " + quote(disk("a.img", 64));
    const struct {
        int sig;
        int status;
        int opened;
    } cases[] = {{SIGTERM, 143, 8}, {SIGINT, 130, 9}, {SIGHUP, 129, 10}};
    for (const auto& c : cases) {
        ::unlink((dir_ + "/rc").c_str());
        start(args);
        const int pid = setup_pid(dir_);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, c.sig), 0);
        EXPECT_EQ(exitStatus(), c.status) << c.sig;
        EXPECT_NE(file("setup.ini").find("TimesOpened = " + std::to_string(c.opened)), std::string::npos)
            << file("setup.ini");
    }
}

// With SIGHUP ignored (nohup), a terminal that goes away still ends the program: it used
// to spin on reads of nothing.
TEST_F(Tui, GoneTerminalEndsTheProgram) {
    Session::start("bash -c " + quote("trap '' HUP; exec " + quote(std::string(VS_DIST_DIR) + "/setup") +
                                      " --dir " + quote(dir_) + " --disk " + quote(disk("a.img", 64))));
    ASSERT_TRUE(waitFor("Main menu")) << screen();
    const int pid = setup_pid(dir_);
    ASSERT_GT(pid, 0);
    stop();
    EXPECT_TRUE(gone_within(pid, 5000));
    if (!gone_within(pid, 0)) ::kill(pid, SIGKILL);
}

}  // namespace
