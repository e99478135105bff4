#include "config/environment.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

using namespace std::string_literals;

std::string str(const String& s) { return std::string(s.text(), size_t(s.length())); }

void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << bytes;
    ASSERT_TRUE(f.good()) << name;
}

std::string read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& name) { return std::filesystem::exists(name); }

// Each test runs in a scratch directory of its own, as names are relative to it.
class EnvFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok() && here_.ok()); }
    test_support::ScratchDir scratch_{"envtest"};
    test_support::WorkingDir here_{scratch_.path()};
};

// The lines after the header comment; empty when there is none.
const std::regex kHeader(
    "; =====\\[ (Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4} \\]=====");

TEST(EnvLine, Parse) {
    struct Case {
        std::string line;
        bool entry;
        std::string key, value;
    } cases[] = {
        {"A=B ; some words", true, "A", "B"},
        {"x=\"  a  \"", true, "x", "  a  "},
        {"x=  a  ", true, "x", "a"},
        {"v=\\n", true, "v", "\n"},
        {"p = C:\\\\dos\\tX", true, "p", "C:\\dos\tX"},
        {"key", false, "", ""},
        {"key value", false, "", ""},
        {"   \t ", false, "", ""},
        {"", false, "", ""},
        {"; a = comment", false, "", ""},
        {"=value", true, "", "value"},
        {"  = v", true, "", "v"},
        {"key =", true, "key", ""},
        {"key=   ", true, "key", ""},
        {"a b = c", true, "a", "c"},
        {"q=\"", true, "q", ""},
        {"q=\"\"", true, "q", ""},
        {"q=\"a", true, "q", "a"},
        {"q=a\"", true, "q", "a"},
        {"q=\" a", true, "q", " a"},
        {"k = \"a;b\"", true, "k", "a"},
        {"\tkey\t=\tv\t", true, "key", "v"},
        {"k=v\x01\x1f", true, "k", "v"},
        {"\xe4\xf6=\xfc", true, "\xe4\xf6", "\xfc"},
        {std::string("k=a\0b", 5), true, "k", "a"},
        {std::string("k\0=v", 4), false, "", ""},
        {"k==v", true, "k", "=v"},
        {"k=a=b", true, "k", "a=b"},
        {"k=a\rb", true, "k", "a\rb"},
        {"Key;=v", false, "", ""},
    };
    for (const Case& c : cases) {
        EnvLine p = parse_env_line(c.line.data(), int32_t(c.line.size()));
        ASSERT_EQ(p.entry, c.entry) << c.line;
        if (!c.entry) continue;
        EXPECT_EQ(std::string(p.key, size_t(p.keyLength)), c.key) << c.line;
        EXPECT_EQ(str(p.value), c.value) << c.line;
        EXPECT_FALSE(p.value.isNull()) << c.line;  // an empty value is a value
    }
}

TEST(Environment, BucketsAndRings) {
    EXPECT_EQ(Environment::bucketOf(String()), 0);
    EXPECT_EQ(Environment::bucketOf(String("")), 0);
    EXPECT_EQ(Environment::bucketOf(String("a")), 97 % 32);
    EXPECT_EQ(Environment::bucketOf(String("\xff\xff")), (255 * 2) % 32);

    Environment env;
    // "ab", "ba" and "\x03" + "\xc0" all fall into bucket (97 + 98) % 32 = 3.
    const char* same[] = {"ab", "ba", "\x03\xc0"};
    for (const char* k : same) env.set(String(k), String("v"));
    std::vector<std::string> ring;
    Envar* h = env.head(3);
    ASSERT_NE(h, nullptr);
    for (Envar* e = h;; e = e->next) {
        ring.push_back(str(e->key));
        EXPECT_EQ(e->next->prev, e);
        EXPECT_EQ(e->owner, &env);
        if (e->next == h) break;
    }
    EXPECT_EQ(ring, (std::vector<std::string>{"ab", "ba", "\x03\xc0"}));

    // Removing the head makes its successor the head; a removed entry points to itself.
    Envar* first = env.find(String("ab"));
    env.remove(first);
    EXPECT_EQ(env.head(3), env.find(String("ba")));
    EXPECT_EQ(first->next, first);
    EXPECT_EQ(first->owner, nullptr);
    EXPECT_EQ(env.find(String("ab")), nullptr);
    env.insert(first);  // back at the end of the ring
    EXPECT_EQ(env.head(3)->prev, first);
    delete first;  // leaves its table first
    EXPECT_EQ(env.find(String("ab")), nullptr);
    EXPECT_NE(env.find(String("ba")), nullptr);

    // A lone entry leaves its bucket empty.
    env.set(String("a"), String("1"));
    delete env.find(String("a"));
    EXPECT_EQ(env.head(97 % 32), nullptr);
}

TEST(Environment, InsertMovesBetweenTables) {
    Environment a, b;
    a.set(String("k"), String("1"));
    Envar* e = a.find(String("k"));
    b.insert(e);
    EXPECT_EQ(a.find(String("k")), nullptr);
    EXPECT_EQ(b.find(String("k")), e);
    EXPECT_EQ(e->owner, &b);
    a.remove(e);  // not a's: ignored
    EXPECT_EQ(b.find(String("k")), e);
}

// The catalogues a run read before its session are handed over by a swap: each entry
// must then answer to its new table, or deleting it would unlink it from the old one.
TEST(Environment, SwapHandsOverEveryEntry) {
    Environment a, b;
    a.set(String("k"), String("1"));
    a.set(String("l"), String("2"));  // another bucket
    b.set(String("k"), String("3"));
    a.swap(b);
    ASSERT_NE(b.find(String("l")), nullptr);
    EXPECT_EQ(b.find(String("l"))->owner, &b);
    EXPECT_STREQ(a.find(String("k"))->value.text(), "3");
    EXPECT_EQ(a.find(String("l")), nullptr);
    delete b.find(String("k"));
    EXPECT_EQ(b.find(String("k")), nullptr);
    EXPECT_STREQ(a.find(String("k"))->value.text(), "3");
    b.clear();
    EXPECT_STREQ(a.find(String("k"))->value.text(), "3");
}

TEST(Environment, SetAndLookup) {
    Environment env;
    env.set(String("Key"), String("upper"));
    env.set(String("key"), String("lower"));
    EXPECT_STREQ(env.lookup(String("Key")).text(), "upper");
    EXPECT_STREQ(env.lookup(String("key")).text(), "lower");

    env.set(String("Key"), String());  // a null value leaves the entry as it was
    EXPECT_STREQ(env.lookup(String("Key")).text(), "upper");

    String& slot = env.lookup(String("Missing"));
    EXPECT_STREQ(slot.text(), "");
    Envar* made = env.find(String("Missing"));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->value.isNull());
    slot.assign(String("now set"));
    EXPECT_STREQ(env.find(String("Missing"))->value.text(), "now set");

    env.clear();
    for (int b = 0; b < Environment::kBuckets; ++b) EXPECT_EQ(env.head(b), nullptr);
    EXPECT_EQ(env.find(String("Key")), nullptr);
}

TEST_F(EnvFiles, LoadAppliesLinesInOrder) {
    write_file("a.ini",
               "; settings\r\n"
               "SetupLanguage = eng\r\n"
               "dup = first\r\n"
               "Dup = other case\r\n"
               "dup = second\r\n"
               "lone = a\rb\r\n"
               "  \r\n"
               "last=no line end");
    write_file("b.ini", "SetupLanguage = deu\nnew = 1\n");
    Environment env;
    EXPECT_EQ(env.load("a.ini"), 0);
    EXPECT_STREQ(env.lookup(String("SetupLanguage")).text(), "eng");
    EXPECT_STREQ(env.lookup(String("dup")).text(), "second");
    EXPECT_STREQ(env.lookup(String("Dup")).text(), "other case");
    EXPECT_STREQ(env.lookup(String("lone")).text(), "a\rb");
    EXPECT_STREQ(env.lookup(String("last")).text(), "no line end");
    EXPECT_EQ(env.load("b.ini"), 0);
    EXPECT_STREQ(env.lookup(String("SetupLanguage")).text(), "deu");
    EXPECT_STREQ(env.lookup(String("new")).text(), "1");
    EXPECT_STREQ(env.lookup(String("dup")).text(), "second");
}

TEST_F(EnvFiles, LoadRefusesMissingFilesAndDirectories) {
    std::filesystem::create_directory("sub");
    Environment env;
    env.set(String("k"), String("v"));
    EXPECT_EQ(env.load("missing.ini"), 1);
    EXPECT_EQ(env.load("sub"), 1);
    EXPECT_EQ(env.load(nullptr), 1);
    EXPECT_STREQ(env.lookup(String("k")).text(), "v");
}

TEST_F(EnvFiles, NamedPipeIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo("setup.ini", 0600), 0);
    ASSERT_EQ(mkfifo("$env$.tmp", 0600), 0);
    write_file("real.ini", "k = v\n");
    // In a child with a deadline, so that a blocking open fails the test instead of hanging it.
    pid_t pid = fork();
    if (pid == 0) {
        alarm(5);
        Environment env;
        env.set(String("k"), String("new"));
        // A pipe at the temporary name is a leftover in the way: it goes, and is not written.
        int load = env.load("setup.ini"), save = env.save("setup.ini"), temp = env.save("real.ini");
        _exit(load == 1 && save == 1 && temp == 0 ? 0 : 10 + load * 4 + save);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(read_file("real.ini"), "k = new\n");
    EXPECT_FALSE(exists("$env$.tmp"));
}

// A link at the temporary name or at the file itself is never written through.
TEST_F(EnvFiles, SaveWritesThroughNoLink) {
    write_file("victim", "victim\n");
    write_file("setup.ini", "k = v\n");
    ASSERT_EQ(symlink("victim", "$env$.tmp"), 0);
    Environment env;
    ASSERT_EQ(env.load("setup.ini"), 0);
    env.set(String("k"), String("new"));
    EXPECT_EQ(env.save("setup.ini"), 0);
    EXPECT_EQ(read_file("victim"), "victim\n");
    EXPECT_EQ(read_file("setup.ini"), "k = new\n");

    ASSERT_TRUE(std::filesystem::remove("setup.ini"));
    ASSERT_EQ(symlink("victim", "setup.ini"), 0);
    EXPECT_EQ(env.save("setup.ini", "setup.ini"), 3);  // the rename refuses to replace a link
    EXPECT_EQ(read_file("victim"), "victim\n");
    EXPECT_TRUE(std::filesystem::is_symlink("setup.ini"));
}

TEST_F(EnvFiles, LongLinesAreReadInPieces) {
    std::string comment = "; " + std::string(2500, 'c');
    std::string entry = "k=" + std::string(1500, 'x');
    write_file("long.ini", comment + "\n" + entry + "\nafter = 1\n");
    Environment env;
    EXPECT_EQ(env.load("long.ini"), 0);
    // The first 1023 characters of the entry line form a line of their own.
    EXPECT_EQ(str(env.lookup(String("k"))), std::string(1021, 'x'));
    EXPECT_STREQ(env.lookup(String("after")).text(), "1");

    // The comment survives byte for byte; the entry line is rebuilt from its first piece and
    // the rest of it, which holds no entry, is kept as it was.
    EXPECT_EQ(env.save("long.ini"), 0);
    EXPECT_EQ(read_file("long.ini"), comment + "\n" + "k = " + std::string(1021, 'x') + "\n" +
                                         std::string(479, 'x') + "\nafter = 1\n");
}

TEST_F(EnvFiles, LoadGarbage) {
    std::string garbage;
    unsigned seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage.push_back(char(seed >> 16));
    }
    garbage += std::string("\nx=1\0y=2\n", 9);
    write_file("junk.ini", garbage);
    Environment env;
    EXPECT_EQ(env.load("junk.ini"), 0);
    // A NUL ends the line for reading; the rest of that line holds nothing.
    EXPECT_STREQ(env.lookup(String("x")).text(), "1");
    EXPECT_EQ(env.lookup(String("y")).length(), 0);
    EXPECT_EQ(env.save("junk.ini", "out.ini"), 0);
    Environment back;
    EXPECT_EQ(back.load("out.ini"), 0);
    EXPECT_STREQ(back.lookup(String("x")).text(), "1");
}

TEST_F(EnvFiles, SaveRewritesInPlaceAndAppendsNewKeysInBucketOrder) {
    const std::string original =
        "; Varek setup\n"
        "SetupLanguage = eng   ; the language\n"
        "\n"
        "AskForTrack=\"yes\"\n"
        "   ; indented comment\n"
        "ShowLicense = yes\n";
    write_file("setup.ini", original);
    Environment env;
    ASSERT_EQ(env.load("setup.ini"), 0);
    env.lookup(String("SetupLanguage")).assign(String("deu"));
    // Created in this order, written in bucket order: "a" (bucket 1) before "b" (bucket 2).
    env.set(String("b"), String("two"));
    env.set(String("a"), String("one"));
    env.lookup(String("NeverSet"));
    EXPECT_EQ(env.save("setup.ini"), 0);
    EXPECT_FALSE(exists("$env$.tmp"));

    std::string saved = read_file("setup.ini");
    const std::string kept =
        "; Varek setup\n"
        "SetupLanguage = deu\n"
        "\n"
        "AskForTrack = yes\n"
        "   ; indented comment\n"
        "ShowLicense = yes\n"
        "\n"
        "\n";
    ASSERT_EQ(saved.substr(0, kept.size()), kept);
    std::string rest = saved.substr(kept.size());
    std::string header = rest.substr(0, rest.find('\n'));
    EXPECT_EQ(header.size(), 9u + 24u + 7u) << header;
    EXPECT_TRUE(std::regex_match(header, kHeader)) << header;
    EXPECT_EQ(rest.substr(header.size()), "\na = one\nb = two\n");

    // A second save finds every key in place: nothing more is appended.
    EXPECT_EQ(env.save("setup.ini"), 0);
    EXPECT_EQ(read_file("setup.ini"), saved);
}

TEST_F(EnvFiles, SaveRewritesRepeatedAndUnknownKeys) {
    write_file("s.ini", "dup = 1\nother = x\ndup = 2\ngone = 5\n");
    Environment env;
    ASSERT_EQ(env.load("s.ini"), 0);
    delete env.find(String("gone"));  // leaves the table first
    env.set(String("nl"), String("a\nb"));
    EXPECT_EQ(env.save("s.ini"), 0);
    std::string saved = read_file("s.ini");
    EXPECT_EQ(saved.substr(0, 41), "dup = 2\nother = x\ndup = 2\ngone = \n\n\n; ===");
    // Values are written as held: a newline inside one goes out as a line end.
    EXPECT_NE(saved.find("\nnl = a\nb\n"), std::string::npos);
}

TEST_F(EnvFiles, SaveKeepsTheLineEndsOfTheFile) {
    struct Case {
        std::string in;
        std::string out;  // before the header line
        std::string eol;
        bool kInFile;
    } cases[] = {
        {"; c\r\nk=1\r\n\r\n", "; c\r\nk = 2\r\n\r\n\r\n\r\n", "\r\n", true},
        {"; c\nk=1\n\n", "; c\nk = 2\n\n\n\n", "\n", true},
        // Mixed: kept lines keep their own ends, rebuilt and new ones follow the first.
        {"k=1\r\n; c\n", "k = 2\r\n; c\n\r\n\r\n", "\r\n", true},
        {"; c\nk=1\r\n", "; c\nk = 2\n\n\n", "\n", true},
        // No line end at all: LF, and the last line is ended before the header.
        {"; no end", "; no end\n\n\n", "\n", false},
        {"k=1", "k = 2\n\n\n", "\n", true},
        {"", "\n\n", "\n", false},
    };
    for (const Case& c : cases) {
        write_file("e.ini", c.in);
        Environment env;
        ASSERT_EQ(env.load("e.ini"), 0);
        env.set(String("k"), String("2"));
        env.set(String("new"), String("v"));
        ASSERT_EQ(env.save("e.ini"), 0);
        std::string saved = read_file("e.ini");
        ASSERT_EQ(saved.substr(0, c.out.size()), c.out) << c.in;
        std::string rest = saved.substr(c.out.size());
        size_t end = rest.find(c.eol);
        ASSERT_NE(end, std::string::npos) << c.in;
        EXPECT_TRUE(std::regex_match(rest.substr(0, end), kHeader)) << c.in;
        // "new" (bucket 10) comes before "k" (bucket 11).
        std::string tail = c.eol + "new = v" + c.eol + (c.kInFile ? "" : "k = 2" + c.eol);
        EXPECT_EQ(rest.substr(end), tail) << c.in;
    }
}

TEST_F(EnvFiles, SaveUnchangedTableKeepsTheFile) {
    const std::string files[] = {
        "; crlf\r\nSetupLanguage = eng\r\n\r\nTimesOpened = 3\r\n",
        "; lf, no end\nk = v",
        "binary ; \0\x01\xff no entry\n\x7f\x80\r\r\n"s,
        "; " + std::string(5000, 'L') + "\r\n",
    };
    for (const std::string& f : files) {
        write_file("same.ini", f);
        Environment env;
        ASSERT_EQ(env.load("same.ini"), 0);
        env.lookup(String("NotThere"));  // an empty entry adds nothing
        ASSERT_EQ(env.save("same.ini"), 0);
        std::string saved = read_file("same.ini");
        if (f.back() != '\n') saved.erase(saved.size() - 1);  // rebuilt last line gets its end
        EXPECT_EQ(saved, f);
    }
}

TEST_F(EnvFiles, SaveToAnotherName) {
    write_file("setup.upd", "k = new\n");
    write_file("setup.ini", "old contents\n");
    Environment env;
    ASSERT_EQ(env.load("setup.upd"), 0);
    env.set(String("extra"), String("1"));
    EXPECT_EQ(env.save("setup.upd", "setup.ini"), 0);
    EXPECT_EQ(read_file("setup.upd"), "k = new\n");
    std::string saved = read_file("setup.ini");
    EXPECT_EQ(saved.substr(0, 11), "k = new\n\n\n;");
    EXPECT_NE(saved.find("\nextra = 1\n"), std::string::npos);
}

// A file in another directory is saved through a temporary file beside it: what lies in
// the current directory under the temporary name plays no part.
TEST_F(EnvFiles, SaveInAnotherDirectoryKeepsItsTemporaryFileThere) {
    std::filesystem::create_directory("program");
    write_file("program/setup.ini", "k = 1\n");
    std::filesystem::create_directory("$env$.tmp");  // would stop a save through this directory
    Environment env;
    ASSERT_EQ(env.load("program/setup.ini"), 0);
    env.set(String("k"), String("2"));
    const std::string target = scratch_.path() + "/program/setup.ini";
    EXPECT_EQ(env.save(target.c_str()), 0);
    EXPECT_EQ(read_file("program/setup.ini"), "k = 2\n");
    EXPECT_FALSE(exists("program/$env$.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory("$env$.tmp"));
}

TEST_F(EnvFiles, SaveFailuresLeaveTheTargetAlone) {
    write_file("setup.ini", "k = 1\n");
    Environment env;
    ASSERT_EQ(env.load("setup.ini"), 0);
    env.set(String("k"), String("2"));

    // No source: nothing is written.
    EXPECT_EQ(env.save("missing.ini"), 1);
    EXPECT_FALSE(exists("missing.ini"));
    EXPECT_FALSE(exists("$env$.tmp"));
    std::filesystem::create_directory("dir.ini");
    EXPECT_EQ(env.save("dir.ini"), 1);

    // The temporary file cannot be made.
    std::filesystem::create_directory("$env$.tmp");
    EXPECT_EQ(env.save("setup.ini"), 2);
    EXPECT_EQ(read_file("setup.ini"), "k = 1\n");
    std::filesystem::remove("$env$.tmp");

    // The rename fails: the new contents stay in the temporary file.
    EXPECT_EQ(env.save("setup.ini", "dir.ini"), 3);
    EXPECT_TRUE(std::filesystem::is_directory("dir.ini"));
    EXPECT_EQ(read_file("$env$.tmp"), "k = 2\n");
    EXPECT_EQ(read_file("setup.ini"), "k = 1\n");

    EXPECT_EQ(env.save("setup.ini"), 0);
    EXPECT_EQ(read_file("setup.ini"), "k = 2\n");
}

TEST_F(EnvFiles, WriteFailureRemovesTheTemporaryFile) {
    write_file("setup.ini", "k = 1\n");
    Environment env;
    ASSERT_EQ(env.load("setup.ini"), 0);
    env.set(String("k"), String("2"));
    env.set(String("big"), String(std::string(100000, 'b').c_str()));

    // Past the file size limit writes fail with EFBIG instead of killing the process.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = env.save("setup.ini");
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_EQ(rc, 2);
    EXPECT_FALSE(exists("$env$.tmp"));
    EXPECT_EQ(read_file("setup.ini"), "k = 1\n");

    // The failed save left no entry marked as written: the next one writes them all.
    EXPECT_EQ(env.save("setup.ini"), 0);
    std::string saved = read_file("setup.ini");
    EXPECT_EQ(saved.substr(0, 6), "k = 2\n");
    EXPECT_NE(saved.find("\nbig = " + std::string(100000, 'b') + "\n"), std::string::npos);
}

// Runs `body` in a child process that lacks root's rights (nobody, when the tests run as
// root), inside a scratch directory of its own; true when the child's checks all held.
template <class Body>
bool unprivileged(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0))
            _exit(3);
        bool ok = false;
        {
            test_support::ScratchDir dir("env_unpriv");
            test_support::WorkingDir here(dir.path());
            if (!dir.ok() || !here.ok()) _exit(4);
            ok = body();
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(EnvFilesUnprivileged, UnreadableFileIsNotReadAndNotReplaced) {
    EXPECT_TRUE(unprivileged([] {
        write_file("setup.ini", "k = 1\n");
        chmod("setup.ini", 0);
        Environment env;
        bool ok = env.load("setup.ini") == 1;
        env.set(String("k"), String("2"));
        ok = ok && env.save("setup.ini") == 1;
        chmod("setup.ini", 0600);
        return ok && read_file("setup.ini") == "k = 1\n";
    }));
}

TEST(EnvFilesUnprivileged, ReadOnlyDirectoryKeepsTheFile) {
    EXPECT_TRUE(unprivileged([] {
        write_file("setup.ini", "k = 1\n");
        Environment env;
        bool ok = env.load("setup.ini") == 0;
        env.set(String("k"), String("2"));
        chmod(".", 0500);
        ok = ok && env.save("setup.ini") == 2;
        chmod(".", 0700);
        return ok && read_file("setup.ini") == "k = 1\n" && access("$env$.tmp", F_OK) != 0;
    }));
}

}  // namespace
