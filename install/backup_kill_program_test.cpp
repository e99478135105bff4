// The settings backups file under a kill, two runs at once and damage: the real program on
// an installed image file with a scratch copy of the program directory. Whatever happens,
// the file holds the old list or the new one, the next run reads it, and entries that
// cannot be read are never written over.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;
using test_support::RunResult;

constexpr int kKilled = 128 + 9;
constexpr int kFileTooLarge = 128 + 25;  // SIGXFSZ: the file size limit was reached
constexpr uint32_t kSectors = 300 * 16 * 63;

class BackupKill : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(
            prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini", "fsc.ini", "varek.sha256", "setup.ini"}))
            << "the program directory is not built";
        // One FAT partition at 2048 on a 300/16/63 disk.
        const std::string image = dir_.file("hd.img");
        ASSERT_TRUE(test_support::make_sparse(image, uint64_t(kSectors) * 512));
        ASSERT_TRUE(test_support::patch_file(image, 446, {0x80, 0, 0, 0, 0x06, 0, 0, 0, 0x00, 0x08, 0, 0, 0x20, 0x4E, 0, 0}));
        ASSERT_TRUE(test_support::patch_file(image, 510, {0x55, 0xAA}));
        expect_ok("install --yes");
        expect_ok("backup add --comment first");
        expect_ok("backup add --comment second");
    }

    std::vector<std::string> argv(const std::string& args) const {
        std::vector<std::string> a = {"--dir", prog_, "--disk", "hd.img", "--geometry", "300/16/63"};
        size_t at = 0;
        while (at < args.size()) {
            const size_t end = args.find(' ', at);
            a.push_back(args.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? args.size() : end + 1;
        }
        return a;
    }
    RunResult setup(const std::string& args, const std::vector<std::string>& env = {}) const {
        test_support::RunOptions o;
        o.cwd = dir_.path();
        o.env = env;
        return test_support::run_setup(argv(args), o);
    }
    void expect_ok(const std::string& args) {
        const RunResult r = setup(args);
        ASSERT_EQ(r.status, 0) << args << ": " << r.both();
    }
    // The program under a file size limit of `blocks` (512 bytes, or KiB where the shell
    // counts so): it dies by SIGXFSZ at the first write beyond it.
    RunResult limited(const std::string& args, int blocks) const {
        std::string cmd = "ulimit -f " + std::to_string(blocks) + " && exec " +
                          test_support::shell_quote(test_support::setup_program());
        for (const std::string& a : argv(args)) cmd += " " + test_support::shell_quote(a);
        test_support::RunOptions o;
        o.cwd = dir_.path();
        return test_support::run_shell(cmd, o);
    }

    std::string file() const { return prog_ + "/backups.321"; }
    std::string sums() const { return file() + ".sum"; }
    // The temporary files a killed run leaves in the program directory.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        if (DIR* d = opendir(prog_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) found.push_back(n);
            }
            closedir(d);
        }
        return found;
    }

    // The comments of the list in order, after checking that it reads without error and
    // that no entry is damaged.
    // With `verified`, every record is also one that the check file lists.
    std::vector<std::string> comments(const std::string& where, bool verified = true) const {
        const RunResult r = setup("backup list --json");
        EXPECT_EQ(r.status, 0) << where << ": " << r.both();
        EXPECT_EQ(r.out.find("\"damaged\": true"), std::string::npos) << where << ": " << r.out;
        if (verified) {
            EXPECT_EQ(r.out.find("\"unverified\": true"), std::string::npos) << where << ": " << r.out;
        }
        std::vector<std::string> all;
        const std::string key = "\"comment\": \"";
        for (size_t at = r.out.find(key); at != std::string::npos; at = r.out.find(key, at + 1)) {
            const size_t from = at + key.size();
            all.push_back(r.out.substr(from, r.out.find('"', from) - from));
        }
        return all;
    }

    // The next runs after an interruption: the list is `before` or `after`, whole; a
    // backup restores; another change goes through beside whatever temporary file is left.
    void check_next_runs(const std::vector<std::string>& before, const std::vector<std::string>& after,
                         const Bytes& oldFile, const std::string& where) {
        const std::vector<std::string> now = comments(where);
        EXPECT_TRUE(now == before || now == after) << where << ": " << ::testing::PrintToString(now);
        if (now == before) {
            EXPECT_TRUE(test_support::read_file(file()) == oldFile) << where << ": the old file, as it was";
        }
        RunResult r = setup("backup restore 0 --yes");
        EXPECT_EQ(r.status, 0) << where << ": " << r.both();
        r = setup("backup add --comment later");
        EXPECT_EQ(r.status, 0) << where << ": " << r.both();
        std::vector<std::string> more = now;
        more.push_back("later");
        EXPECT_EQ(comments(where + ", then one more added"), more);
    }

    // Puts the two files back as they were before the interrupted run.
    void put_back(const Bytes& f, const Bytes& s) {
        ASSERT_TRUE(test_support::write_file(file(), f));
        ASSERT_TRUE(test_support::write_file(sums(), s));
    }

    test_support::ScratchDir dir_{"backup-kill"};
    std::string prog_;
};

struct Change {
    const char* what;
    const char* command;
    std::vector<std::string> after;  // the list once it is done; before it: first, second
};

const Change kChanges[] = {
    {"add", "backup add --comment third", {"first", "second", "third"}},
    {"delete", "backup delete 0 --yes", {"second"}},
};

TEST_F(BackupKill, KilledAtEachRenameTheFileIsTheOldOrTheNewOne) {
    const std::vector<std::string> before = {"first", "second"};
    ASSERT_EQ(comments("made"), before);
    const Bytes oldFile = test_support::read_file(file()), oldSums = test_support::read_file(sums());
    for (const Change& c : kChanges) {
        int kills = 0;
        for (int n = 1; n <= 10; ++n) {
            put_back(oldFile, oldSums);
            const std::string where = std::string(c.what) + ", killed at rename " + std::to_string(n);
            const RunResult r = setup(c.command, {"VAREK_KILL_RENAME=" + std::to_string(n)});
            if (r.status != kKilled) {
                // Fewer renames than n: the change went through whole.
                ASSERT_EQ(r.status, 0) << where << ": " << r.both();
                EXPECT_EQ(comments(where), c.after);
                break;
            }
            ++kills;
            check_next_runs(before, c.after, oldFile, where);
        }
        // The check file goes first and last around the file itself.
        EXPECT_GE(kills, 3) << c.what;
    }
}

TEST_F(BackupKill, KilledWhileTheTemporaryFileIsWrittenTheOldFileStays) {
    const std::vector<std::string> before = {"first", "second"};
    const Bytes oldFile = test_support::read_file(file()), oldSums = test_support::read_file(sums());
    // The file is compressed: its size says where a limit cuts it.
    ASSERT_GT(oldFile.size(), 1024u) << "a list that the limits below cut inside";
    for (const Change& c : kChanges) {
        int cutInside = 0;
        for (int blocks : {1, 2}) {
            put_back(oldFile, oldSums);
            for (const std::string& t : temporaries()) ASSERT_EQ(::unlink((prog_ + "/" + t).c_str()), 0);
            const std::string where = std::string(c.what) + ", file size limit " + std::to_string(blocks);
            const RunResult r = limited(c.command, blocks);
            if (r.status == 0) {  // a shorter list fitted
                EXPECT_EQ(comments(where), c.after);
                continue;
            }
            ASSERT_EQ(r.status, kFileTooLarge) << where << ": " << r.both();
            for (const std::string& t : temporaries()) {
                const Bytes part = test_support::read_file(prog_ + "/" + t);
                if (t.rfind("backups.321.", 0) == 0 && t.find(".sum.") == std::string::npos &&
                    part.size() < oldFile.size())
                    ++cutInside;
            }
            EXPECT_TRUE(test_support::read_file(file()) == oldFile) << where;
            check_next_runs(before, c.after, oldFile, where);
        }
        EXPECT_GT(cutInside, 0) << c.what << ": no run was cut inside the temporary file";
    }
}

TEST_F(BackupKill, TwoAddsAtOnceKeepBothOrTheSecondRefuses) {
    std::vector<std::string> expected = {"first", "second"};
    for (int round = 0; round < 5; ++round) {
        RunResult a, b;
        const std::string ca = "a" + std::to_string(round), cb = "b" + std::to_string(round);
        std::thread one([&] { a = setup("backup add --comment " + ca); });
        std::thread two([&] { b = setup("backup add --comment " + cb); });
        one.join();
        two.join();
        std::set<std::string> added;
        for (const auto& [r, comment] : {std::pair{&a, ca}, std::pair{&b, cb}}) {
            if (r->status == 0) {
                added.insert(comment);
                continue;
            }
            EXPECT_EQ(r->status, 1) << comment << ": " << r->both();
            EXPECT_NE(r->both().find("nother run"), std::string::npos) << "a refusal names the lock: " << r->both();
        }
        EXPECT_FALSE(added.empty()) << "round " << round;
        // Entries made in one second keep the order in which they were saved, which the
        // two runs decide between them.
        std::vector<std::string> now = comments("round " + std::to_string(round));
        ASSERT_EQ(now.size(), expected.size() + added.size()) << ::testing::PrintToString(now);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), now.begin())) << ::testing::PrintToString(now);
        EXPECT_EQ(std::set<std::string>(now.begin() + long(expected.size()), now.end()), added);
        expected = now;
    }
}

// A damaged file: one that no longer unpacks is never written over: a new backup moves it
// aside under a name it tells, the other commands refuse it by name and say how to go on.
// One that unpacks into made-up bytes has its unverified entries told apart and kept.
struct Damage {
    const char* what;
    void (*apply)(Bytes*);
    bool unreadable;
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const Damage kDamages[] = {
    {"empty", [](Bytes* f) { f->clear(); }, true},
    {"cut inside the header", [](Bytes* f) { f->resize(3); }, true},
    {"only the header", [](Bytes* f) { f->resize(6); }, true},
    {"magic bytes flipped", [](Bytes* f) { (*f)[0] ^= 0xFF; }, true},
    {"length beyond any stream of its size", [](Bytes* f) { (*f)[5] = 0x7F; }, true},
    {"cut to half", [](Bytes* f) { f->resize(f->size() / 2); }, false},
    {"bytes flipped in the middle", [](Bytes* f) { for (size_t i = 0; i < 8; ++i) (*f)[f->size() / 2 + i] ^= 0x5A; }, false},
};

TEST_F(BackupKill, ADamagedFileIsNamedAndNeverWrittenOver) {
    const Bytes good = test_support::read_file(file()), goodSums = test_support::read_file(sums());
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        Bytes bad = good;
        d.apply(&bad);
        put_back(bad, goodSums);
        RunResult r = setup("backup list --json");
        EXPECT_LT(r.status, 128) << "no crash: " << r.both();
        if (d.unreadable) {
            EXPECT_EQ(r.status, 1) << r.both();
            EXPECT_NE(r.err.find("backups.321 cannot be read"), std::string::npos) << r.both();
            for (const char* change : {"backup delete 0 --yes", "backup restore 0 --yes"}) {
                r = setup(change);
                EXPECT_EQ(r.status, 1) << change << ": " << r.both();
                EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << change << ": " << r.both();
                EXPECT_NE(r.err.find("'setup backup add' moves it aside"), std::string::npos) << r.both();
                EXPECT_TRUE(test_support::read_file(file()) == bad) << change << ": the file is left as it is";
                EXPECT_TRUE(test_support::read_file(sums()) == goodSums) << change;
            }
            r = setup("backup add --comment third");
            EXPECT_EQ(r.status, 0) << r.both();
            EXPECT_NE(r.err.find("moved aside as backups.321.bad."), std::string::npos) << r.both();
            EXPECT_TRUE(test_support::read_file(file() + ".bad") == bad) << "kept, under the name it told";
            EXPECT_TRUE(test_support::read_file(file() + ".bad.sum") == goodSums);
            EXPECT_EQ(comments("a new list"), std::vector<std::string>{"third"});
            ASSERT_EQ(test_support::remove_files(prog_, {"backups.321.bad*"}), 2);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.both();
        const size_t entries = count(r.out, "\"index\""), damaged = count(r.out, "\"unverified\": true");
        EXPECT_GT(damaged, 0u) << "the check file tells the damage: " << r.out;
        // Another entry is added; the unverified ones stay beside it and stay told apart.
        r = setup("backup add --comment third");
        EXPECT_EQ(r.status, 0) << r.both();
        r = setup("backup list --json");
        EXPECT_EQ(r.status, 0) << r.both();
        EXPECT_EQ(count(r.out, "\"index\""), entries + 1) << r.out;
        EXPECT_EQ(count(r.out, "\"unverified\": true"), damaged) << r.out;
    }
}

// The check file damaged instead: it can no longer tell a record from a made-up one, so
// it lists nothing, and the backups it was to guard stay restorable, as unverified ones.
TEST_F(BackupKill, ADamagedCheckFileLeavesEveryBackupRestorable) {
    const Bytes good = test_support::read_file(file()), goodSums = test_support::read_file(sums());
    const std::pair<const char*, void (*)(Bytes*)> kSumDamages[] = {
        {"bytes flipped in the middle", [](Bytes* f) { for (size_t i = 0; i < 4; ++i) (*f)[f->size() / 2 + i] ^= 0x5A; }},
        {"cut to half", [](Bytes* f) { f->resize(f->size() / 2); }},
        {"empty", [](Bytes* f) { f->clear(); }},
    };
    for (const auto& [what, apply] : kSumDamages) {
        SCOPED_TRACE(what);
        Bytes bad = goodSums;
        apply(&bad);
        put_back(good, bad);
        EXPECT_EQ(comments("damaged check file", false), (std::vector<std::string>{"first", "second"}));
        RunResult r = setup("backup restore 1 --yes");
        EXPECT_EQ(r.status, 0) << r.both();
        r = setup("backup add --comment third");
        EXPECT_EQ(r.status, 0) << r.both();
        EXPECT_EQ(comments("a new check file", false), (std::vector<std::string>{"first", "second", "third"}));
    }
}

}  // namespace
