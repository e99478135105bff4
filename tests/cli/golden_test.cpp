// What the commands print, against expected files in tests/cli/golden: the tables of a
// fixed disk as text and JSON, and every command's help. A difference fails with a diff;
// VS_REGENERATE_GOLDEN=1 writes the files anew from the program (then review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"

namespace {

using test_support::RunResult;

const std::string kGolden = std::string(VS_SOURCE_DIR) + "/tests/cli/golden/";

// What differs from one run to the next: the scratch path and what an image's identity
// is made of (its file's device and inode).
std::string steady(std::string text, const std::string& scratch) {
    for (std::string::size_type at; (at = text.find(scratch)) != std::string::npos;)
        text.replace(at, scratch.size(), "@SCRATCH@");
    static const std::pair<std::regex, const char*> rules[] = {
        {std::regex("VD[0-9A-F]{16}"), "VD@SERIAL@"},
        {std::regex("identity [0-9a-f]{16}"), "identity @KEY@"},
        {std::regex("\"key\": \"[0-9a-f]{16}\""), "\"key\": \"@KEY@\""},
        {std::regex("device [0-9]+:[0-9]+, inode [0-9]+"), "device @DEVICE@, inode @INODE@"},
        {std::regex("\"identity\": \"[0-9a-f]{16}\""), "\"identity\": \"@KEY@\""},
        {std::regex("\"file_device\": [0-9]+, \"file_inode\": [0-9]+"), "\"file_device\": 0, \"file_inode\": 0"},
        // The state directory is root's or the user's.
        {std::regex("keeps these files in [^ \n]+"), "keeps these files in @STATE@"},
    };
    for (const auto& [pattern, with] : rules) text = std::regex_replace(text, pattern, with);
    return text;
}

class Golden : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        if (!test_support::have_tool("sfdisk")) GTEST_SKIP() << "no sfdisk";
        ASSERT_TRUE(scratch_.ok());
        prog_ = scratch_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"message.*", "fonts.ini", "fsc.ini", "setup.ini"}));
        disk_ = scratch_.file("hd.img");
        ASSERT_EQ(test_support::make_sfdisk_image(
                      disk_, 256ull << 20,
                      "label: dos\nlabel-id: 0x5eed0001\nstart=2048, size=102400, type=6, bootable\n"
                      "start=104448, type=5\nstart=106496, size=40960, type=b\nstart=149504, size=20480, type=83\n"),
                  "");
    }
    // The output of the program with these words against the file `name`.
    void expect(const std::string& name, const std::string& words, bool onDisk = true) {
        SCOPED_TRACE(name + ": " + words);
        std::vector<std::string> args;
        if (onDisk) args = {"--dir", prog_, "--disk", disk_};
        test_support::append_words(args, words);
        const RunResult r = test_support::run_setup(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string got = steady(r.out, scratch_.path());
        const std::string file = kGolden + name;
        const char* regenerate = std::getenv("VS_REGENERATE_GOLDEN");
        if (regenerate && *regenerate == '1') {
            ASSERT_TRUE(test_support::write_text(file, got)) << file;
            return;
        }
        const std::string want = test_support::read_text(file);
        if (got == want) return;
        const std::string actual = scratch_.file("actual-" + name);
        test_support::write_text(actual, got);
        const RunResult diff = test_support::run_program({"diff", "-u", file, actual});
        ADD_FAILURE() << file << " differs (VS_REGENERATE_GOLDEN=1 writes it anew):\n" << diff.out;
    }
    test_support::ScratchDir scratch_{"golden"};
    std::string prog_, disk_;
};

TEST_F(Golden, TablesOfAFixedDisk) {
    const struct {
        const char* name;
        const char* words;
    } cases[] = {
        {"ptable.txt", "ptable"},
        {"ptable.json", "ptable --json"},
        {"ptable-mbr.txt", "ptable --mbr"},
        {"ptable-mbr.json", "ptable --mbr --json"},
        {"status.txt", "status"},
        {"status.json", "status --json"},
        {"disks.txt", "disks"},
        {"disks.json", "disks --json"},
        {"part-create-dry-run.txt", "part create --type 83 --size 10M --in 100 --cylinder 300 --dry-run"},
        {"part-delete-dry-run.txt", "part delete 101 --dry-run"},
    };
    for (const auto& c : cases) expect(c.name, c.words);
}

// The help of the program and of each command, and of each subcommand of those that have some.
TEST_F(Golden, HelpOfEveryCommand) {
    expect("help.txt", "--help", false);
    const std::string all = test_support::run_setup({"--help"}).out;
    const std::regex command("\n  ([a-z][a-z0-9-]*) ");
    const std::string::size_type from = all.find("\ncommands:");
    ASSERT_NE(from, std::string::npos) << all;
    for (std::sregex_iterator it(all.begin() + long(from), all.end(), command), end; it != end; ++it) {
        const std::string name = (*it)[1];
        const std::string help = test_support::run_setup({name, "--help"}).out;
        expect("help-" + name + ".txt", name + " --help", false);
        const std::string::size_type subs = help.find("\ncommands:");
        if (subs == std::string::npos) continue;
        for (std::sregex_iterator s(help.begin() + long(subs), help.end(), command); s != end; ++s)
            expect("help-" + name + "-" + std::string((*s)[1]) + ".txt", name + " " + std::string((*s)[1]) + " --help",
                   false);
    }
}

}  // namespace
