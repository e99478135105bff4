// setup format as a user runs it from a shell: the FAT32 root's place, the progress on a
// terminal and in a log, and a format stopped by SIGINT or SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disk/fat_records.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"

namespace {

using test_support::run_shell;
using test_support::shell_quote;

constexpr uint64_t kDiskBytes = 300ull << 20;
constexpr uint32_t kFirst = 2048;

class FormatProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        for (const char* tool : {"sfdisk", "fsck.fat", "mdir", "script"})
            if (!test_support::have_tool(tool)) GTEST_SKIP() << tool << " is missing";
        ASSERT_TRUE(dir_.ok());
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"message.*", "fonts.ini", "fsc.ini", "setup.ini"}));
        // One FAT32 partition over the rest of the disk.
        ASSERT_EQ(test_support::make_sfdisk_image(disk(), kDiskBytes, "label: dos\nstart=2048, type=c\n"), "");
    }
    std::string disk() const { return dir_.file("hd.img"); }
    // The command line of a format, for a shell.
    std::string format_line(const std::string& options) const {
        return shell_quote(test_support::setup_program()) + " --dir " + shell_quote(prog_) + " --disk " +
               shell_quote(disk()) + " format 0 --yes " + options;
    }
    test_support::RunResult format(const std::string& options) {
        std::vector<std::string> args = {"--dir", prog_, "--disk", disk(), "format", "0", "--yes"};
        test_support::append_words(args, options);
        return test_support::run_setup(args);
    }
    uint32_t root_cluster() {
        const test_support::Bytes all = test_support::read_file(disk());
        disk::FatBootSector boot;
        std::copy_n(all.begin() + kFirst * 512, sizeof boot, reinterpret_cast<uint8_t*>(&boot));
        return boot.fat32.rootCluster.get();
    }
    // fsck.fat and mtools find a clean file system in the partition.
    void expect_clean(const std::string& what) {
        const std::string part = dir_.file("part.img");
        ASSERT_EQ(run_shell("dd if=" + shell_quote(disk()) + " of=" + shell_quote(part) + " bs=512 skip=" +
                            std::to_string(kFirst) + " status=none").status, 0);
        const test_support::RunResult fsck = run_shell("fsck.fat -n " + shell_quote(part));
        EXPECT_EQ(fsck.status, 0) << what << fsck.both();
        EXPECT_EQ(fsck.out.find("differ"), std::string::npos) << what << fsck.out;
        const test_support::RunResult dir = run_shell("MTOOLS_SKIP_CHECK=1 mdir -i " + shell_quote(part) + " ::");
        EXPECT_EQ(dir.status, 0) << what << dir.both();
    }
    // The per cents of the progress lines of `err`, in order.
    static std::vector<int> percents(const std::string& err) {
        std::vector<int> got;
        for (std::string::size_type at = err.find("%  "); at != std::string::npos; at = err.find("%  ", at + 1)) {
            std::string::size_type from = at;
            while (from > 0 && err[from - 1] >= '0' && err[from - 1] <= '9') --from;
            if (from < at) got.push_back(std::stoi(err.substr(from, at - from)));
        }
        return got;
    }

    test_support::ScratchDir dir_{"format_program"};
    std::string prog_;
};

// --root puts the FAT32 root directory at the start, in the middle or near the end.
TEST_F(FormatProgram, RootChoiceTakesEffect) {
    std::vector<uint32_t> roots;
    for (const char* where : {"0", "1", "2"}) {
        SCOPED_TRACE(where);
        const test_support::RunResult r = format(std::string("--root ") + where);
        ASSERT_EQ(r.status, 0) << r.both();
        roots.push_back(root_cluster());
        expect_clean(where);
    }
    EXPECT_EQ(roots[0], 2u);
    EXPECT_GT(roots[1], 1000u);
    EXPECT_GT(roots[2], roots[1] + 1000u);
}

// Into a log a line at each tenth, moving with the work (a FAT copy is many writes); on a
// terminal (a pseudo-terminal through script) one line rewritten in place, with the rate
// and the time left.
TEST_F(FormatProgram, ProgressIsALineInPlaceOrOnePerTenth) {
    ASSERT_EQ(test_support::make_sfdisk_image(disk(), 16ull << 30, "label: dos\nstart=2048, type=c\n"), "");
    const test_support::RunResult log = format("");
    ASSERT_EQ(log.status, 0) << log.err;
    const std::vector<int> got = percents(log.err);
    ASSERT_FALSE(got.empty()) << log.err;
    EXPECT_EQ(got.back(), 100) << log.err;
    EXPECT_GE(got.size(), 8u) << log.err;
    EXPECT_LE(got.size(), 12u) << log.err;
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_GT(got[i] / 10, got[i - 1] / 10) << "a line per tenth:\n" << log.err;
        EXPECT_LE(got[i] - got[i - 1], 19) << "no jump:\n" << log.err;
    }
    const test_support::RunResult tty = run_shell("script -qec " + shell_quote(format_line("")) + " /dev/null");
    ASSERT_EQ(tty.status, 0) << tty.both();
    const std::string& screen = tty.out;
    EXPECT_GT(std::count(screen.begin(), screen.end(), '\r'), 10) << "rewritten in place";
    const std::string::size_type first = screen.find("1%  ");
    const std::string::size_type last = screen.find("100%  ");
    ASSERT_NE(first, std::string::npos) << screen;
    ASSERT_NE(last, std::string::npos) << screen;
    EXPECT_EQ(std::count(screen.begin() + first, screen.begin() + last, '\n'), 0) << "one line:\n" << screen;
    EXPECT_NE(screen.find(" MiB/s, "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" left"), std::string::npos) << screen;
}

// A format stopped by a signal says so and ends with 128 + the signal; the disk is left
// at a safe point, and the next format makes a clean file system.
TEST_F(FormatProgram, SignalsStopAFormatAtASafePoint) {
    struct Case {
        const char* signal;
        int status;
    } cases[] = {{"INT", 130}, {"TERM", 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        // A background job of a shell starts with SIGINT ignored: the format gets it back
        // as a terminal's foreground job has it. Each read is slowed down, so that the
        // format is still running when the signal comes.
        // A file of its own for each run: the shell looks into it before the format has begun.
        const std::string err = dir_.file(std::string("err-") + c.signal + ".txt");
        const test_support::RunResult r = run_shell(
            "env --default-signal=INT VAREK_FAULTS=80:r:*:slow " + format_line("--check") + " 2>" + shell_quote(err) +
            " & pid=$!; while ! grep -q '%  ' " + shell_quote(err) + "; do sleep 0.1; done; kill -" + c.signal +
            " $pid; wait $pid; echo $?");
        const std::string said = test_support::read_text(err);
        EXPECT_EQ(r.out, std::to_string(c.status) + "\n") << said;
        EXPECT_NE(said.find(std::string("stopped by SIG") + c.signal), std::string::npos) << said;
        EXPECT_EQ(said.find("Formatting is complete"), std::string::npos) << said;
    }
    const test_support::RunResult again = format("");
    ASSERT_EQ(again.status, 0) << again.both();
    expect_clean("after the stops");
}

}  // namespace
