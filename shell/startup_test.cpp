// The start-up sequence, run through the real program on scratch program directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

// What the tests look at after a run; the status is -1 until a run has filled it in.
struct Outcome {
    int status = -1;
    std::string err;
};

// Runs build/dist/setup (or the copy `exe`) with `args`, stdin closed, stderr captured;
// `unprivileged` runs it as nobody when the tests run as root, so that file permissions
// apply.
Outcome run_setup(const std::vector<std::string>& args, bool unprivileged = false,
                  const std::string& program = test_support::setup_program()) {
    std::vector<std::string> argv;
    test_support::RunOptions options;
    // Root passes over file permissions, so a test about an unwritable directory would prove
    // nothing under it. Any other user is already bound by them and runs the program directly.
    if (unprivileged && geteuid() == 0) {
        // The supplementary groups are cleared too, or the process would keep root's groups and
        // whatever access they give.
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        options.cwd = "/";  // the test's own directory may lie where nobody cannot go back to
    }
    // The program follows the setpriv words, if there are any, and its own arguments come last:
    // setpriv takes the first word that is not its option as the command to run.
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    const test_support::RunResult r = test_support::run_program(argv, options);
    Outcome o;
    o.status = r.status;
    o.err = r.err;
    return o;
}

// Gives each test a scratch directory that serves as the program directory through --dir, and a
// blank 1 MiB disk image inside it. The tests write setup.ini and setup.upd there, run the real
// program and compare what it leaves behind.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        // A small disk image, so that no demo disk is made.
        disk_ = dir_ + "/disk.img";
        ASSERT_TRUE(test_support::make_sparse(disk_, 1 << 20));
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // A missing file reads as an empty string, so a test that cares about the difference asks
    // exists() as well.
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // True for directories too, not just for regular files.
    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
    // The names as a set, so that two listings compare equal whatever order the directory gives
    // them in. Names with a leading dot are left out, which also drops "." and ".."; only names
    // are compared, so changed contents need a check with read().
    std::set<std::string> entries() const {
        std::set<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
    // A run that does not start the user interface but may change things, so that the
    // configuration is merged and saved: an installation (which fails on this blank disk).
    Outcome run_task() { return run_setup({"--dir", dir_, "--disk", disk_, "install", "--yes"}); }

    test_support::ScratchDir scratch_{"startup_test"};
    std::string dir_, disk_;
};

// The header the save puts over added settings, as a regular expression because it carries the
// time of the run. The day may be padded with a blank, as in "Jan  5", and the two line ends in
// front belong to the header.
const std::string kHeader = "\n\n; =====\\[ [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4} \\]=====\n";

// merge_configuration loads setup.upd first and setup.ini over it, so a key in both keeps the
// value of setup.ini: "ger" stays although the update says "eng". Modification is only in the
// update and is added below a header. With no setup.ini the update file is renamed into its place,
// and no header appears.
TEST_F(StartupTest, MergesUpdateFileIntoConfiguration) {
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no file
        const char* upd;
        const char* expected;  // regex of setup.ini afterwards; nullptr: no file
    } cases[] = {
        {"only the update file", nullptr, "Modification = lite\n",
         "Modification = lite\n"},
        {"both files", "SetupLanguage = ger\nTimesOpened = 2\n",
         "SetupLanguage = eng\nModification = lite\n",
         "SetupLanguage = ger\nTimesOpened = 2\n@Modification = lite\n"},
        {"neither file", nullptr, nullptr, nullptr},
        {"counter kept when no interface ran", "; settings\nTimesOpened = 7\n", nullptr,
         "; settings\nTimesOpened = 7\n"},
        // Only the interface counts its runs; a command leaves the counter as it was.
        {"counter with blanks and sign", "TimesOpened =   +12abc\n", nullptr, "TimesOpened = \\+12abc\n"},
        {"counter not a number", "TimesOpened = many\n", nullptr, "TimesOpened = many\n"},
        {"CR LF line ends kept", "; top\r\nAskForTrack = yes\r\nTimesOpened = 1\r\n", nullptr,
         "; top\r\nAskForTrack = yes\r\nTimesOpened = 1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, so what the case before left has to go first.
        for (const char* f : {"setup.ini", "setup.upd"}) unlink(path(f).c_str());
        if (c.ini) write("setup.ini", c.ini);
        if (c.upd) write("setup.upd", c.upd);
        Outcome r = run_task();
        // The installation is refused on the blank disk, hence 1; the configuration is merged and
        // saved all the same.
        EXPECT_EQ(r.status, 1) << r.err;
        // Holds on both ways: the rename takes the file away, and after a merge it is removed once
        // the save has worked.
        EXPECT_FALSE(exists("setup.upd"));
        // With nothing to store, the save must not leave an empty setup.ini; a pattern could not
        // tell that from a missing file.
        if (!c.expected) {
            EXPECT_FALSE(exists("setup.ini"));
            continue;
        }
        std::string pattern = c.expected;
        std::string::size_type at = pattern.find('@');
        // '@' marks where the header belongs, which keeps the table readable. The rest of the text
        // is a pattern as well, which is why the plus sign in the counter case is escaped.
        if (at != std::string::npos) pattern.replace(at, 1, kHeader);
        std::string got = read("setup.ini");
        // The match covers the whole file, so anything added before, between or after the expected
        // lines fails the case.
        EXPECT_TRUE(std::regex_match(got, std::regex(pattern))) << got;
    }
}

// Added keys come out in the order of the settings table, not in that of the update file, which
// names Z first.
TEST_F(StartupTest, NewKeysFromTheUpdateFileFollowOneHeaderInBucketOrder) {
    write("setup.ini", "A = 1\n");
    // "Z" sums to 90 (bucket 26), "B" to 66 (bucket 2), "TimesOpened" to bucket 2 + ...
    write("setup.upd", "Z = 26\nB = 2\n");
    // Both files exist, so this run saves twice: once in the merge and once at its end. The second
    // save finds the keys already in setup.ini and must not write another header.
    ASSERT_EQ(run_task().status, 1);
    std::string got = read("setup.ini");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(got, m, std::regex(kHeader))) << got;
    // Only the text after the first header counts for the order of the added keys.
    std::string block = m.suffix();
    EXPECT_LT(block.find("B = 2"), block.find("Z = 26")) << got;
    EXPECT_EQ(got.find("=====["), got.rfind("=====[")) << "one header only";
}

TEST_F(StartupTest, DamagedFilesAreReadAsFarAsTheyGo) {
    std::string garbage("TimesOpened = 4\n\0\0\x01\xff binary = \x80\x81\n", 36);
    // A key of 3000 characters puts a very long line behind the binary one.
    garbage += std::string(3000, 'x') + " = long\n";
    write("setup.ini", garbage);
    write("fonts.ini", std::string("\0\0\0", 3));
    // A directory under a table's name cannot be read as a file; the run has to go on without that
    // table.
    mkdir(path("fsc.ini").c_str(), 0755);
    mkdir(path("setup.upd").c_str(), 0755);  // not a regular file: left alone
    Outcome r = run_task();
    EXPECT_EQ(r.status, 1) << r.err;
    // The readable line ahead of the damage has to survive the save that rewrites the file.
    EXPECT_NE(read("setup.ini").find("TimesOpened = 4"), std::string::npos);
    struct stat st;
    // The merge renames or removes setup.upd only when it is a regular file, so the directory must
    // still be there and still be one.
    EXPECT_EQ(stat(path("setup.upd").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Neither the merge nor the final save can write here, so both files must come through unchanged
// and the user must be told.
TEST_F(StartupTest, UnwritableProgramDirectoryKeepsTheConfiguration) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "running as root without setpriv to drop the rights";
    // The build may lie where nobody cannot reach it (a clone in root's home).
    test_support::ScratchDir scratch("startup_program");
    std::string why;
    const std::string program = test_support::reachable_program_copy(scratch, &why);
    if (program.empty()) GTEST_SKIP() << why;
    write("setup.ini", "A = 1\n");
    write("setup.upd", "B = 2\n");
    // The disk has to stay writable for the other user, so that the directory alone stands in the
    // way.
    chmod(disk_.c_str(), 0666);
    // Without write permission on the directory no file in it can be created, renamed or removed,
    // whatever the permissions of the files themselves.
    chmod(dir_.c_str(), 0555);
    Outcome r = run_setup({"--dir", dir_, "--disk", disk_, "install", "--yes"}, true, program);
    // Given back before the checks, since the files in the directory cannot be deleted without it.
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.err;
    // Tells a program that ran and could not save from one that could not be started at all, which
    // would also leave both files as they were.
    EXPECT_EQ(r.err.find("Permission denied"), std::string::npos) << "the program ran: " << r.err;
    EXPECT_NE(r.err.find("setup.ini could not be saved"), std::string::npos) << r.err;
    EXPECT_EQ(read("setup.ini"), "A = 1\n");
    EXPECT_EQ(read("setup.upd"), "B = 2\n");
}

// Wrong words have to be refused before start-up does anything. The cases name no usable disk, so
// a start-up that began too early would leave demo.img in the directory, and a merge would turn
// setup.upd into setup.ini; either changes the entries.
TEST_F(StartupTest, UsageErrorsTouchNothing) {
    write("setup.upd", "B = 2\n");
    const std::set<std::string> before = entries();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "setup: unknown option '--bogus'"},
        {{"--disk"}, "setup: option '--disk' needs a value"},
        {{"--host", "vms"}, "setup: unknown host profile 'vms'"},
        {{"--geometry", "10/20"}, "setup: bad geometry '10/20'"},
        {{"--boot-drive", "D"}, "setup: bad boot drive 'D'"},
        {{"frobnicate"}, "setup: unknown command 'frobnicate'"},
        {{"--dir", "/nonexistent/dir"}, "setup: --dir /nonexistent/dir: No such file or directory"},
        // A task's own words are checked before the start-up makes the demo disk or
        // rewrites the configuration.
        {{"disks", "--bogus"}, "setup: disks: unknown option '--bogus'"},
        {{"install", "--track", "5"}, "setup: install: bad value '5' for '--track'"},
        {{"status", "--index"}, "setup: status: option '--index' needs a value"},
        {{"ptable", "extra"}, "setup: ptable: unexpected word 'extra'"},
        {{"status", "--disk", "x.img"}, "setup: status: '--disk' is an option of setup itself"},
        {{"remove", "--method", "file"}, "setup: remove: '--method file' needs the track image FILE"},
        {{"arh", "list"}, "setup: arh list: FILE expected"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Points the run at the scratch directory. The case that tests --dir brings its own, and a
        // second one would blur which of them is refused.
        if (c.args[0] != "--dir") args.insert(args.begin(), {"--dir", dir_});
        Outcome r = run_setup(args);
        EXPECT_EQ(r.status, 2) << c.message;
        // The message must open the output, and the next check allows one line in all, so no usage
        // text or second complaint may follow.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(entries(), before) << c.message;
    }
}

// These commands do not carry the flag for changing things, so the sequence reads both files but
// skips the merge's save, the cleaning up and the final save. A lock or temporary file left behind
// would show in the entries, which are taken once, ahead of all three commands.
TEST_F(StartupTest, CommandsThatOnlyShowWriteNothing) {
    write("setup.ini", "A = 1\n");
    write("setup.upd", "B = 2\n");
    const std::set<std::string> before = entries();
    for (const char* command : {"disks", "status", "ptable"}) {
        Outcome r = run_setup({"--dir", dir_, "--disk", disk_, command});
        EXPECT_EQ(r.status, 0) << command << r.err;
        EXPECT_EQ(read("setup.ini"), "A = 1\n") << command;
        EXPECT_EQ(read("setup.upd"), "B = 2\n") << command;
        EXPECT_EQ(entries(), before) << command;
    }
}

// setup stays in the directory it was started in: what the user names is found from
// there, and what setup keeps goes into the program directory, named by its full path.
TEST_F(StartupTest, PathsStartWhereSetupStartedAndFilesLandInTheProgramDirectory) {
    // A directory inside the program directory, so that ".." leads from the start to the program
    // directory. If setup changed directory first, "../disk.img" would be looked for one level too
    // high.
    const std::string start = scratch_.subdir("start");
    write("setup.upd", "B = 2\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* made;  // a file setup keeps in the program directory
    } cases[] = {
        {"a relative --disk and --dir", {"--dir", "..", "--disk", "../disk.img", "install", "--yes"}, 1, "setup.ini"},
        {"the demo disk", {"--dir", "..", "disks"}, 0, "demo.img"},
    };
    // The order matters: the first run finds only setup.upd, so the setup.ini checked after it is
    // that run's work. The second names no disk and so gets the demo disk.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{test_support::setup_program()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test_support::RunOptions options;
        options.cwd = start;
        const test_support::RunResult r = test_support::run_program(argv, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.find("cannot open"), std::string::npos) << r.err;
        EXPECT_TRUE(exists(c.made)) << r.err;
        DIR* d = opendir(start.c_str());
        ASSERT_NE(d, nullptr);
        std::vector<std::string> there;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') there.push_back(e->d_name);
        closedir(d);
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(there.empty()) << there.front();
    }
    // The first case did this; the "disks" run after it only shows and leaves setup.ini alone.
    EXPECT_NE(read("setup.ini").find("B = 2"), std::string::npos) << "the update file was merged";
}

// Without a command the interface is wanted, and the refusal has to come before the configuration
// is touched: setup.upd is still there and no setup.ini has appeared.
TEST_F(StartupTest, NoTerminalForTheInterfaceIsAFailure) {
    write("setup.upd", "B = 2\n");
    const std::set<std::string> before = entries();
    Outcome r = run_setup({"--dir", dir_, "--disk", disk_});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << r.err;
    EXPECT_EQ(entries(), before);
}

// Only the status is checked, so the wording of both texts can change freely.
TEST_F(StartupTest, HelpAndVersion) {
    Outcome r = run_setup({"--version"});
    EXPECT_EQ(r.status, 0);
    r = run_setup({"--help"});
    EXPECT_EQ(r.status, 0);
}

}  // namespace

// Runs that end together in one program directory save one after the other: no run loses
// its settings, and what is left is one whole file.
TEST_F(StartupTest, RunsEndingTogetherSaveWholeSettings) {
    // The 20000 settings make each save long enough for two runs to overlap in it; with a short
    // file they would seldom meet.
    std::string settings;
    for (int i = 0; i < 20000; ++i) settings += "Key" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    write("setup.ini", settings);
    // A second disk image keeps the runs from sharing a disk, while the common --dir makes them
    // share setup.ini, its temporary file and the lock.
    const std::string other = path("other.img");
    std::ofstream(other).close();
    ASSERT_EQ(truncate(other.c_str(), 1 << 20), 0);
    // Whether two saves meet is a matter of timing, so one good round would show little.
    for (int round = 0; round < 20; ++round) {
        Outcome a, b;
        // Each thread writes only its own Outcome, and both are joined before anything is read, so
        // the test needs no lock of its own.
        std::thread first([&] { a = run_setup({"--dir", dir_, "--disk", disk_, "install", "--yes"}); });
        std::thread second([&] { b = run_setup({"--dir", dir_, "--disk", other, "install", "--yes"}); });
        first.join();
        second.join();
        for (const Outcome* r : {&a, &b})
            ASSERT_EQ(r->err.find("could not be saved"), std::string::npos) << "round " << round << ": " << r->err;
        const std::string now = read("setup.ini");
        // The first, middle and last keys stand for the whole: a file cut short or mixed from two
        // saves would be likely to lack one of them.
        for (int i : {0, 9999, 19999})
            ASSERT_NE(now.find("Key" + std::to_string(i) + " = value " + std::to_string(i) + "\n"), std::string::npos)
                << "round " << round;
        // The save renames its temporary file over setup.ini, so one still lying there means that
        // a save did not finish.
        ASSERT_FALSE(exists("$env$.tmp")) << "round " << round;
    }
}
