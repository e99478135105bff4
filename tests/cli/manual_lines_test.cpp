// The command lines the manual shows still work: each synopsis names a command whose help
// lists every option the synopsis gives, and each example runs (on scratch images) without
// a usage error.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;

// One command line found in the manual; words is empty for a line that shows setup alone.
struct ManualLine {
    std::string chapter;
    std::string words;  // after "setup", without the explanation beside it
};

// The "    setup ..." lines of the manual's chapters, in chapter order.
std::vector<ManualLine> manual_lines() {
    // Directory iteration has no defined order, so the paths are sorted before any file is read.
    // The order matters to the examples test, where one example runs on the images that earlier
    // ones left.
    std::vector<std::string> chapters;
    for (const auto& e : std::filesystem::directory_iterator(VS_SOURCE_DIR "/docs/manual"))
        if (e.path().extension() == ".man") chapters.push_back(e.path().string());
    std::sort(chapters.begin(), chapters.end());
    std::vector<ManualLine> out;
    for (const std::string& file : chapters) {
        std::istringstream in(test_support::read_text(file));
        for (std::string line; std::getline(in, line);) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The prefix is nine characters, four spaces and five letters, which is what
            // substr drops.
            if (line.rfind("    setup", 0) != 0) continue;
            std::string words = line.substr(9);
            // Three spaces in a row end the command. With "    setup      explains" the gap is at
            // 0, so words becomes empty and the line counts as setup without arguments.
            const size_t gap = words.find("   ");  // the explanation beside the example
            if (gap != std::string::npos) words.resize(gap);
            while (!words.empty() && words.back() == ' ') words.pop_back();
            if (!words.empty() && words[0] != ' ') continue;  // "setup.ini" and the like
            out.push_back({std::filesystem::path(file).filename().string(), words.empty() ? "" : words.substr(1)});
        }
    }
    return out;
}

// Splits on white space alone and knows no quoting: a quoted argument with a space in it would
// arrive as two words.
std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Brackets or a bar mark a synopsis. Both tests ask this, so each manual line goes to one of them
// and never to both.
bool is_synopsis(const std::string& words) {
    return words.find('[') != std::string::npos || words.find('|') != std::string::npos;
}

class ManualLines : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        ASSERT_TRUE(scratch_.ok());
        prog_ = scratch_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini",
                                                             "fsc.ini", "setup.ini", "varek.sha256"}));
        // The setting is appended to the copy in the scratch directory.
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                             test_support::read_text(prog_ + "/setup.ini") + "TimesOpened = 3\n"));
    }
    // The options for directory and disks go ahead of the manual's words. Relative file names in
    // an example resolve in the scratch directory, because the program runs there.
    RunResult setup(const std::vector<std::string>& words) {
        std::vector<std::string> args = {"--dir", prog_};
        for (const char* d : {"disk.img", "disk1.img"}) args.insert(args.end(), {"--disk", scratch_.file(d)});
        args.insert(args.end(), words.begin(), words.end());
        RunOptions o;
        o.cwd = scratch_.path();
        return test_support::run_setup(args, o);
    }
    test_support::ScratchDir scratch_{"manual_lines"};
    std::string prog_;
};

TEST_F(ManualLines, SynopsesNameOptionsTheCommandsHave) {
    int seen = 0;
    for (const ManualLine& m : manual_lines()) {
        if (!is_synopsis(m.words)) continue;
        ++seen;
        const std::vector<std::string> w = split(m.words);
        ASSERT_FALSE(w.empty()) << m.chapter;
        // "backup list|add|restore|delete": each alternative is a command of its own.
        std::vector<std::vector<std::string>> commands;
        // A second word that starts with a dash or a bracket is an option, not a list of
        // subcommands. Without a bar in the second word, only the first word's help is asked.
        if (w.size() > 1 && w[1][0] != '-' && w[1][0] != '[' && w[1].find('|') != std::string::npos) {
            std::istringstream alts(w[1]);
            for (std::string a; std::getline(alts, a, '|');) commands.push_back({w[0], a});
        } else {
            commands.push_back({w[0]});
        }
        for (auto command : commands) {
            command.push_back("--help");
            const RunResult help = setup(command);
            EXPECT_EQ(help.status, 0) << m.chapter << ": setup " << m.words << "\n" << help.both();
            // Options are sought in the help of each alternative: for "a b|c [--x]", both "a b
            // --help" and "a c --help" must list --x.
            for (const std::string& word : w) {
                std::smatch option;
                const std::regex name("--[a-z0-9-]+");
                // One word can hold several options, so "[--x|--y]" yields --x and --y without the
                // punctuation.
                for (auto it = std::sregex_iterator(word.begin(), word.end(), name); it != std::sregex_iterator(); ++it)
                    EXPECT_NE(help.out.find("  " + it->str()), std::string::npos)
                        << m.chapter << ": setup " << m.words << " names " << it->str() << ", which setup "
                        << command[0] << " --help does not list:\n" << help.out;
            }
        }
    }
    // Guards against passing on nothing: if the manual's layout changed and no line matched, the
    // loop above would check nothing.
    EXPECT_GT(seen, 5) << "the command line chapter shows its synopses";
}

TEST_F(ManualLines, ExamplesRunWithoutUsageErrors) {
    // Each image has 131072 sectors and its partition ends before sector 67584, which leaves 63488
    // sectors, or 31 MiB, free behind it. The images are made once and shared by all the examples.
    for (const char* d : {"disk.img", "disk1.img"}) {
        ASSERT_TRUE(test_support::make_sparse(scratch_.file(d), 64ull << 20));
        const RunResult t = test_support::run_shell("printf 'label: dos\\nstart=2048, size=65536, type=6, bootable\\n' "
                                                    "| sfdisk -q " + test_support::shell_quote(scratch_.file(d)));
        ASSERT_EQ(t.status, 0) << t.both();
    }
    int run = 0;
    for (const ManualLine& m : manual_lines()) {
        if (is_synopsis(m.words)) continue;
        const std::vector<std::string> w = split(m.words);
        // The text interface (no command) needs a terminal, and no test touches a device.
        if (m.words.find("/dev/") != std::string::npos) continue;
        // For setup alone there are no words, so this is false and the line is skipped. --help
        // names no command either, but is let through.
        const bool command = std::any_of(w.begin(), w.end(), [](const std::string& x) { return x[0] != '-'; });
        if (!command && m.words != "--help") continue;
        ++run;
        const RunResult r = setup(w);
        // Status 2 is the usage error. Status 1 is accepted, since a command whose words were
        // understood may still fail on these disks.
        EXPECT_NE(r.status, 2) << m.chapter << ": setup " << m.words << "\n" << r.both();
        EXPECT_GE(r.status, 0) << m.chapter << ": setup " << m.words;
        EXPECT_LE(r.status, 1) << m.chapter << ": setup " << m.words << "\n" << r.both();
        EXPECT_EQ(r.both().find("unknown option"), std::string::npos) << m.chapter << ": setup " << m.words;
    }
    EXPECT_GT(run, 4) << "the chapters show examples";
}

}  // namespace
