// The command line of setup as a user meets it: help, exit statuses, output streams, the
// German catalogue on the terminal, the files root trusts, and an installed copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDir;

class CliProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        ASSERT_TRUE(scratch_.ok());
        prog_ = scratch_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini",
                                                             "fsc.ini", "setup.ini"}));
        disk_ = scratch_.file("hd.img");
        ASSERT_TRUE(test_support::make_sparse(disk_, 64ull << 20));
    }
    RunResult setup(std::vector<std::string> args, const RunOptions& options = {}) {
        args.insert(args.begin(), {"--dir", prog_, "--disk", disk_});
        return test_support::run_setup(args, options);
    }
    ScratchDir scratch_{"cli_program"};
    std::string prog_, disk_;
};

// Every command's help: its usage, the exit statuses, no trailing blanks; the words of
// `setup --help` name every command.
TEST_F(CliProgram, EveryCommandHasHelp) {
    RunResult all = test_support::run_setup({"--help"});
    ASSERT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("setup.ini"), std::string::npos) << "names the files it writes";
    std::vector<std::string> commands;
    const std::string::size_type from = all.out.find("\ncommands:\n");
    ASSERT_NE(from, std::string::npos) << all.out;
    for (std::string::size_type at = from + 11; at < all.out.size() && all.out.compare(at, 2, "  ") == 0;) {
        const std::string::size_type end = all.out.find('\n', at);
        commands.push_back(all.out.substr(at + 2, all.out.find(' ', at + 2) - at - 2));
        at = end + 1;
    }
    ASSERT_GE(commands.size(), 6u) << all.out;
    for (const std::string& c : commands) {
        for (const char* flag : {"--help", "-h"}) {
            RunResult r = test_support::run_setup({c, flag});
            EXPECT_EQ(r.status, 0) << c;
            EXPECT_EQ(r.out.rfind("usage: setup ", 0), 0u) << c << "\n" << r.out;
            EXPECT_NE(r.out.find("exit status: 0 success, 1 a reported failure, 2 a usage error"),
                      std::string::npos) << c;
            EXPECT_EQ(r.err, "");
        }
    }
    for (const std::string& text : {all.out, test_support::run_setup({"arh", "add", "--help"}).out})
        EXPECT_EQ(text.find(" \n"), std::string::npos) << text;
}

struct StatusCase {
    std::vector<std::string> args;
    int status;
};

TEST_F(CliProgram, ExitStatuses) {
    const StatusCase cases[] = {
        {{"disks"}, 0},
        {{"status"}, 0},
        {{"status", "--index", "3"}, 1},   // no such disk
        {{"ptable"}, 0},
        {{"status", "--index", "9"}, 2},
        {{"disks", "--disk", "x"}, 2},     // a global option after the command
        {{"nonsense"}, 2},
        {{"install", "--track", "2"}, 2},
        {{"arh"}, 2},
        {{"arh", "list", "--bogus", "x"}, 2},
    };
    for (const StatusCase& c : cases) {
        std::string joined;
        for (const std::string& w : c.args) joined += w + " ";
        RunResult r = setup(c.args);
        EXPECT_EQ(r.status, c.status) << joined << "\n" << r.both();
        EXPECT_EQ(r.both().find(" \n"), std::string::npos) << "a trailing blank: " << joined << r.both();
        if (r.status != 0) {
            EXPECT_EQ(r.err.rfind("setup: ", 0), 0u) << joined << r.err;
        }
    }
}

// Results go to standard output and nothing else does: the JSON of every --json command
// reads back through a JSON parser.
TEST_F(CliProgram, JsonOutputReadsBack) {
    if (!test_support::have_tool("python3")) GTEST_SKIP() << "no python3";
    const std::string arh = prog_ + "/engprof.arh";
    for (std::vector<std::string> args :
         {std::vector<std::string>{"disks", "--json"}, {"status", "--json"}, {"ptable", "--json"}}) {
        RunResult r = setup(args);
        ASSERT_EQ(r.status, 0) << args[0] << r.err;
        RunOptions parse;
        parse.input = r.out;
        EXPECT_EQ(test_support::run_program({"python3", "-c", "import json,sys; json.load(sys.stdin)"}, parse).status, 0)
            << r.out;
    }
    RunResult list = test_support::run_setup({"arh", "list", "--json", arh});
    ASSERT_EQ(list.status, 0) << list.err;
    RunOptions parse;
    parse.input = list.out;
    EXPECT_EQ(test_support::run_program({"python3", "-c", "import json,sys; assert json.load(sys.stdin)[0]['name']"},
                                        parse).status, 0) << list.out;
}

// The German catalogue is stored in its DOS code page; the terminal gets UTF-8.
TEST_F(CliProgram, GermanMessagesAreUtf8) {
    ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                         test_support::read_text(prog_ + "/setup.ini") + "SetupLanguage = ger\n"));
    ASSERT_EQ(setup({"install", "--yes"}).status, 0);
    // A damaged track copy: the removal refuses it, in a text with umlauts.
    test_support::Bytes copy = test_support::read_file(prog_ + "/hdft00.bin");
    ASSERT_GT(copy.size(), 100u);
    copy[copy.size() - 20] ^= 0x55;
    ASSERT_TRUE(test_support::write_file(prog_ + "/hdft00.bin", copy));
    RunResult r = setup({"remove", "--yes"});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_FALSE(r.err.empty());
    RunOptions check;
    check.input = r.err;
    EXPECT_EQ(test_support::run_program({"iconv", "-f", "utf-8", "-t", "utf-8"}, check).status, 0) << r.err;
    bool above_ascii = false;
    for (unsigned char c : r.err) above_ascii = above_ascii || c >= 0x80;
    EXPECT_TRUE(above_ascii) << "no German letter in: " << r.err;
    EXPECT_EQ(r.err.rfind("setup: disk 0 (" + disk_ + "): ", 0), 0u) << r.err;
}

// A question without a terminal and without --yes fails with status 1 and says so.
TEST_F(CliProgram, QuestionsWithoutTerminalNeedYes) {
    // A LILO boot program makes the installation ask first.
    test_support::Bytes mbr(512, 0);
    mbr[6] = 'L', mbr[7] = 'I', mbr[8] = 'L', mbr[9] = 'O';
    mbr[510] = 0x55, mbr[511] = 0xAA;
    ASSERT_TRUE(test_support::patch_file(disk_, 0, mbr));
    RunResult r = setup({"install"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("pass --yes"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::read_file(disk_).size() > 0 ? test_support::read_file(disk_)[6] : 0, 'L');
    EXPECT_FALSE(test_support::exists(prog_ + "/tracks.rrl")) << "nothing was written";
}

// Run as root, setup refuses a program directory, or a file it reads from there, that
// other users can change.
TEST_F(CliProgram, RootRefusesFilesOthersCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "the rule holds for root only";
    ASSERT_EQ(setup({"disks"}).status, 0);
    struct Case {
        std::string path;
        mode_t mode, back;
    } cases[] = {{prog_, 0775, 0755}, {prog_ + "/engprof.arh", 0646, 0644}, {prog_ + "/message.eng", 0664, 0644}};
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        RunResult r = setup({"status"});
        ASSERT_EQ(chmod(c.path.c_str(), c.back), 0);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.err.rfind("setup: " + c.path + ": ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    ASSERT_EQ(chown((prog_ + "/fonts.ini").c_str(), 65534, 65534), 0);
    RunResult r = setup({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fonts.ini"), std::string::npos) << r.err;
}

// `cmake --install` into a scratch prefix: the installed command runs on a scratch image
// and keeps what it changes in its state directory; the manual page and the completion
// come with it.
TEST(InstalledCopy, RunsFromItsPrefixAndKeepsStateApart) {
    if (!test_support::have_tool("cmake")) GTEST_SKIP() << "no cmake";
    ScratchDir scratch("installed");
    ASSERT_TRUE(scratch.ok());
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const std::string prefix = scratch.file("usr");
    RunResult install = test_support::run_program({"cmake", "--install", VS_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.both();
    const std::string program = prefix + "/bin/varek-setup";
    ASSERT_TRUE(test_support::exists(program));
    EXPECT_TRUE(test_support::exists(prefix + "/lib/varek-setup/installed"));
    EXPECT_FALSE(test_support::exists(prefix + "/lib/varek-setup/demo.img"));

    // An ordinary user with a state directory of their own.
    const std::string state = scratch.subdir("state");
    const std::string disk = scratch.file("hd.img");
    ASSERT_TRUE(test_support::make_sparse(disk, 64ull << 20));
    ASSERT_EQ(chmod(state.c_str(), 0777), 0);
    ASSERT_EQ(chmod(disk.c_str(), 0666), 0);
    std::vector<std::string> as_user;
    if (geteuid() == 0) as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (geteuid() == 0 && !test_support::have_tool("setpriv")) GTEST_SKIP() << "no setpriv to drop the rights";
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = as_user;
        argv.insert(argv.end(), {"env", "XDG_STATE_HOME=" + state, program, "--disk", disk});
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::run_program(argv);
    };
    RunResult r = run({"install", "--yes"});
    ASSERT_EQ(r.status, 0) << r.both();
    EXPECT_TRUE(test_support::exists(state + "/varek-setup/tracks.rrl"));
    EXPECT_TRUE(test_support::exists(state + "/varek-setup/setup.ini"));
    EXPECT_FALSE(test_support::exists(prefix + "/lib/varek-setup/tracks.rrl"));
    r = run({"status", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"track_copy\": 0"), std::string::npos) << r.out;
    r = run({"--help"});
    EXPECT_EQ(r.out.rfind("usage: varek-setup ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(state + "/varek-setup"), std::string::npos) << "names its state directory";

    const std::string man = prefix + "/share/man/man1/varek-setup.1";
    ASSERT_TRUE(test_support::exists(man));
    if (test_support::have_tool("man")) {
        RunOptions quiet;
        quiet.env = {"MANWIDTH=80", "MAN_KEEP_FORMATTING=0"};
        RunResult page = test_support::run_program({"man", "--warnings", "-l", man}, quiet);
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_EQ(page.err, "") << "roff warnings";
        EXPECT_NE(page.out.find("arh create"), std::string::npos);
    }

    const std::string completion = prefix + "/share/bash-completion/completions/varek-setup";
    ASSERT_TRUE(test_support::exists(completion));
    struct Completion {
        const char* words;
        const char* expected;
    } completions[] = {
        {"varek-setup st", "status"},
        {"varek-setup install --tr", "--track"},
        {"varek-setup install --track ", "0 1"},
        {"varek-setup arh c", "create"},
        {"varek-setup arh add --m", "--method"},
        {"varek-setup --bo", "--boot-drive"},
    };
    for (const Completion& c : completions) {
        const std::string script = "PATH=" + prefix + "/bin:$PATH; . " + test_support::shell_quote(completion) +
                                   "; COMP_WORDS=(" + c.words + (std::string(c.words).back() == ' ' ? "''" : "") +
                                   "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _varek_setup; echo \"${COMPREPLY[*]}\"";
        RunResult got = test_support::run_program({"bash", "-c", script});
        EXPECT_EQ(got.out, std::string(c.expected) + "\n") << c.words << got.err;
    }
}

}  // namespace

#include "tests/tui/tmux_session.h"

namespace {

// On a terminal, `setup install` asks once before anything is written, naming the disk,
// its size and its identification; n leaves the disk alone, y installs.
TEST_F(CliProgram, InstallAsksOnceOnATerminal) {
    if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    const test_support::Bytes before = test_support::read_file(disk_);
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        tmux_test::Session pane;
        pane.use_directory(scratch_.subdir(std::string("tmux-") + answer));
        pane.start(tmux_test::quote(test_support::setup_program()) + " --dir " + tmux_test::quote(prog_) +
                   " --disk " + tmux_test::quote(disk_) + " install");
        ASSERT_TRUE(pane.waitFor("[y/n]")) << pane.screen();
        std::string question = pane.screen();  // long lines wrap at the pane's edge
        question.erase(std::remove(question.begin(), question.end(), '\n'), question.end());
        EXPECT_NE(question.find("Install Varek on disk 0 (64 MiB, VIRTUAL DISK hd.img)?"), std::string::npos)
            << question;
        EXPECT_EQ(std::count(question.begin(), question.end(), '?'), 1) << "one question only:\n" << question;
        pane.keys(answer);
        pane.keys("Enter");
        const int status = pane.exitStatus();
        pane.stop();
        if (*answer == 'n') {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(test_support::read_file(disk_), before) << "nothing written after n";
            EXPECT_FALSE(test_support::exists(prog_ + "/tracks.rrl"));
        } else {
            EXPECT_EQ(status, 0) << pane.screen();
            EXPECT_TRUE(test_support::exists(prog_ + "/tracks.rrl"));
        }
    }
}

}  // namespace

namespace {

// A build under a directory closed to others (a clone in root's home): the program there
// cannot be started by an unprivileged user, its reachable copy can.
TEST(ClosedBuild, UnprivilegedRunsUseAReachableCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    if (!test_support::have_tool("setpriv")) GTEST_SKIP() << "no setpriv";
    if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
    ScratchDir home("closed_home");
    ASSERT_EQ(chmod(home.path().c_str(), 0700), 0);
    const std::string closed = home.subdir("clone/build/dist") + "/setup";
    ASSERT_TRUE(test_support::write_file(closed, test_support::read_file(test_support::setup_program())));
    ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> argv = nobody;
    argv.insert(argv.end(), {closed, "--version"});
    // Whether the closed one starts depends on the system (some let exec through where a
    // plain open is refused); the copy must start everywhere.
    (void)test_support::run_program(argv);

    ScratchDir scratch("reachable");
    std::string why;
    const std::string copy = test_support::reachable_program_copy(scratch, &why, closed);
    ASSERT_FALSE(copy.empty()) << why;
    argv = nobody;
    argv.insert(argv.end(), {copy, "--version"});
    RunResult r = test_support::run_program(argv);
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_EQ(r.out, "setup 3.21.00\n");
}

}  // namespace
