// A partition save killed at each of its writes in turn, and while its undo file is being
// written: the real program on sfdisk-made images, checked by digest and sfdisk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"

namespace {

namespace fs = std::filesystem;
using test_support::shell_quote;

constexpr int kKilled = 128 + 9;
constexpr int kFileTooLarge = 128 + 25;  // SIGXFSZ: the file size limit was reached

struct Change {
    const char* what;
    const char* table;    // sfdisk script
    const char* command;  // the change, as `setup part` takes it
    int writes;           // sector runs the save writes
};

// Saves that write EBRs, sector 0 or a new configuration block (a save writes only the
// sectors that change).
const Change kChanges[] = {
    {"create a logical partition",
     "d1 : start=2048, size=8192, type=6, bootable\nd2 : start=10240, size=20480, type=5\n"
     "d5 : start=12288, size=4096, type=83\n",
     "part create --type 83 --size 100% --in 100", 2},
    {"delete the first of two logical partitions",
     "d1 : start=2048, size=8192, type=6\nd2 : start=10240, size=20480, type=f\n"
     "d5 : start=12288, size=4096, type=83\nd6 : start=18432, size=4096, type=7\n",
     "part delete 101", 1},
    {"delete the extended partition",
     "d1 : start=2048, size=8192, type=6\nd2 : start=10240, size=20480, type=5\n"
     "d5 : start=12288, size=4096, type=83\nd6 : start=18432, size=4096, type=7\n",
     "part delete 100", 1},
    {"a unit only the list can hold, on a full table",
     "d1 : start=2048, size=4096, type=6\nd2 : start=6144, size=4096, type=83\n"
     "d3 : start=10240, size=4096, type=7\nd4 : start=14336, size=4096, type=b\n",
     "part create --type 6 --size 4M", 1},
};

void PrintTo(const Change& c, std::ostream* out) { *out << c.what; }

class SaveKilled : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        ASSERT_TRUE(dir_.ok());
    }
    // The program with `args` (split at spaces), `env` (NAME=VALUE) added to its
    // environment; its output, its errors in errors().
    std::string setup(const std::string& args, int* status, const std::string& env = "") {
        test_support::RunOptions options;
        if (!env.empty()) options.env = {env};
        return finish(test_support::run_setup(words(args), options), status);
    }
    // The same under a file size limit of 2 blocks, which the shell sets.
    std::string setup_with_file_limit(const std::string& args, int* status) {
        std::string cmd = "ulimit -f 2 && exec " + shell_quote(test_support::setup_program());
        for (const std::string& w : words(args)) cmd += " " + shell_quote(w);
        return finish(test_support::run_shell(cmd), status);
    }
    const std::string& errors() const { return err_; }
    std::string image() const { return dir_.file("disk.img"); }
    std::string sha() { return test_support::content_digest(image()); }
    // The disk as sfdisk made it (once: sfdisk gives each disk a new identifier).
    void make_image(const std::string& table) {
        const std::string base = dir_.file("base.img");
        if (!test_support::exists(base)) {
            ASSERT_EQ(test_support::make_sfdisk_image(base, 16 << 20, "label: dos\nunit: sectors\n\n" + table), "");
        }
        ASSERT_TRUE(test_support::copy_image(base, image()));
    }
    // sfdisk reads a table it finds nothing wrong with.
    bool sane() {
        return test_support::run_program({"sfdisk", "--dump", image()}).status == 0 && test_support::sfdisk_verifies(image());
    }
    std::string table() { return test_support::sfdisk_partitions(image()); }
    // Undoes every kept save, newest first; how many were undone.
    int undo_all(const std::string& where) {
        int undone = 0, status = 0;
        for (int i = 0; i < 20; ++i) {
            setup("undo --yes", &status);
            if (status != 0) break;
            ++undone;
        }
        EXPECT_NE(errors().find("no partition save of this disk is kept"), std::string::npos) << where << errors();
        return undone;
    }
    // The files a kill may leave: kept saves and the temporary file, one name a line.
    std::string undo_files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            const std::string name = e.path().filename().string(), ext = e.path().extension().string();
            if (name.rfind("ptundo", 0) == 0 && (ext == ".dat" || ext == ".tmp")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& n : names) out += n + "\n";
        return out;
    }
    void clear_undo_files() {
        for (const auto& e : fs::directory_iterator(dir_.path()))
            if (e.path().filename().string().rfind("ptundo", 0) == 0) fs::remove(e.path());
    }

    test_support::ScratchDir dir_{"save_kill"};
    std::string err_;

private:
    std::vector<std::string> words(const std::string& args) const {
        std::vector<std::string> argv{"--dir", dir_.path(), "--disk", image()};
        test_support::append_words(argv, args);
        return argv;
    }
    std::string finish(const test_support::RunResult& r, int* status) {
        *status = r.status;
        err_ = r.err;
        return r.out;
    }
};

TEST_P(SaveKilled, AtEachWriteTheImageIsUnchangedOrUndoGivesItBack) {
    const Change& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(make_image(c.table));
    const std::string original = sha();
    const std::string originalTable = table();
    // The kill points: before each write in turn, and after the last (sector 0 written,
    // not yet read back).
    std::vector<std::string> rules;
    for (int k = 0; k < c.writes; ++k) rules.push_back("80:w:*:kill:" + std::to_string(k));
    rules.push_back("80:w:*:killafter:" + std::to_string(c.writes - 1));
    for (size_t k = 0; k < rules.size(); ++k) {
        SCOPED_TRACE(std::string(c.what) + ", VAREK_FAULTS=" + rules[k]);
        ASSERT_NO_FATAL_FAILURE(make_image(c.table));
        clear_undo_files();
        int status = -1;
        setup(std::string(c.command) + " --yes", &status, "VAREK_FAULTS=" + rules[k]);
        ASSERT_EQ(status, kKilled) << errors();
        const std::string killed = sha();
        if (k == 0) {
            EXPECT_EQ(killed, original) << "nothing is written before the first write";
        }

        // The same command once more. Between the first and the last write the disk holds
        // half a save, on which the command's ids may name other partitions: refused.
        const bool cutShort = k > 0 && k < size_t(c.writes);
        setup(std::string(c.command) + " --yes", &status);
        const bool saved = status == 0;
        if (cutShort) {
            EXPECT_FALSE(saved);
            EXPECT_NE(errors().find("cut short; run setup undo first"), std::string::npos) << errors();
        }
        if (!saved) {
            // Else only what a whole save leaves may refuse it (the partition is gone).
            EXPECT_EQ(status, 1) << errors();
            EXPECT_NE(errors().find("setup: disk 0"), std::string::npos) << "a refusal says why: " << errors();
            EXPECT_EQ(sha(), killed) << "a refusal writes nothing";
        }
        EXPECT_TRUE(sane()) << table();
        // The rerun's save comes off first, giving the image as the kill left it; then
        // the killed save's, giving it back bit for bit.
        if (saved) {
            setup("undo --yes", &status);
            EXPECT_EQ(status, 0) << errors();
            EXPECT_EQ(sha(), killed) << "undo of the rerun";
        }
        EXPECT_EQ(undo_all("after the kill"), 1);
        EXPECT_EQ(sha(), original) << table() << "\nwas\n" << originalTable;
    }
    // Without a kill the save ends after exactly that many writes.
    ASSERT_NO_FATAL_FAILURE(make_image(c.table));
    int status = -1;
    setup(std::string(c.command) + " --yes", &status, "VAREK_FAULTS=80:w:*:kill:" + std::to_string(c.writes));
    EXPECT_EQ(status, 0) << "the save writes more than " << c.writes << " sector runs: " << errors();
}

// Killed while the undo file is being written (a file size limit the temporary file runs
// into): nothing is on the disk, and the half-written file is never taken for a save.
TEST_P(SaveKilled, WhileTheUndoFileIsWrittenNothingChanges) {
    const Change& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(make_image(c.table));
    const std::string original = sha();
    int status = -1;
    // 1 KiB in 512-byte blocks (2 KiB where the shell counts KiB): inside the sectors.
    setup_with_file_limit(std::string(c.command) + " --yes", &status);
    ASSERT_EQ(status, kFileTooLarge) << errors();
    EXPECT_EQ(sha(), original) << "no sector written";
    const std::string left = undo_files();
    const size_t temp = left.find("ptundo.tmp.");
    ASSERT_NE(temp, std::string::npos) << "the kill came while the file was written";
    EXPECT_EQ(left.find(".dat"), std::string::npos) << left;
    ASSERT_TRUE(fs::copy_file(dir_.file(left.substr(temp, left.find('\n', temp) - temp)), dir_.file("half")));
    setup("undo --yes", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sha(), original);
    EXPECT_EQ(undo_files(), "") << "the next run removes what the killed one left";

    setup(std::string(c.command) + " --yes", &status);
    ASSERT_EQ(status, 0) << "a rerun saves: " << errors();
    EXPECT_TRUE(sane());
    EXPECT_NE(sha(), original);
    const std::string kept = undo_files();
    const size_t at = kept.find(".dat");
    ASSERT_NE(at, std::string::npos) << kept;
    const std::string name = kept.substr(kept.rfind('\n', at) + 1, at + 4 - (kept.rfind('\n', at) + 1));
    EXPECT_EQ(undo_all("after the rerun"), 1);
    EXPECT_EQ(sha(), original);

    // The half-written bytes under the name of a kept save: damaged, never written back.
    ASSERT_TRUE(fs::copy_file(dir_.file("half"), dir_.file(name), fs::copy_options::overwrite_existing));
    setup("undo --yes", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors().find("damaged"), std::string::npos) << errors();
    EXPECT_EQ(sha(), original);
}

std::string change_name(const ::testing::TestParamInfo<Change>& info) {
    const char* const names[] = {"CreateLogical", "DeleteLogical", "DeleteExtended", "ListOnlyUnit"};
    return names[info.index];
}
INSTANTIATE_TEST_SUITE_P(Changes, SaveKilled, ::testing::ValuesIn(kChanges), change_name);

}  // namespace
