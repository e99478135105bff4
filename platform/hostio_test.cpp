/*
 * Runs the host file layer against real files, links, pipes and locks in a scratch directory, and
 * compares return codes, errno and the bytes left on disk. The file tests usually put known
 * content in place, make one call that should succeed or be refused, then read the target back to
 * see that a refusal changed nothing. Paths come from the fixture's scratch directory, while the
 * in-memory files and the character converter need no path at all. One test lowers a limit of the
 * whole process and another changes the working directory, so both depend on putting the old state
 * back.
 */
#include "platform/hostio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sysio.h"
#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;

// gtest builds a new fixture object for each test, so scratch_ exists before SetUp runs. A fatal
// failure in SetUp keeps the test body from running, which is why the bodies use file() without
// checking the directory again.
class HostioTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    std::string file(const char* name) const { return scratch_.file(name); }
    test_support::ScratchDir scratch_{"hostio_test"};
};

TEST_F(HostioTest, DurableWriteReplacesTheFileAndReadsBackWhatItWrote) {
    const std::string path = file("data.bin"), temp = file("data.tmp");
    ASSERT_TRUE(test_support::write_text(path, "old contents, longer than the new ones"));
    Bytes data(70000);
    // The step 7 is odd, so the values run through all 256 bytes before they repeat: byte 0 is 1,
    // byte 36 is 253, byte 37 wraps to 4. A piece lost or shifted by anything but a multiple of
    // 256 shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
    EXPECT_EQ(hostio::write_durably(path, temp, data.data(), data.size()), 0);
    std::vector<uint8_t> back;
    EXPECT_EQ(hostio::read_whole_file(path, back, 1u << 20), 0);
    EXPECT_EQ(back, data);
    EXPECT_FALSE(test_support::exists(temp));
}

TEST_F(HostioTest, DurableWriteThatFailsLeavesTheOldFile) {
    const std::string path = file("journal"), temp = file("journal.1");
    ASSERT_TRUE(test_support::write_text(path, "kept"));
    const char text[] = "new";
    // Two failures at different stages: the first cannot even create its temporary file, the
    // second has written it and is stopped when putting it in place. Both must return 1, nothing
    // changed.
    struct Case {
        const char* what;
        std::string temp;
        int flags;
    } cases[] = {
        {"the temporary file cannot be made", file("missing/journal.1"), 0},
        {"no replacing, and the file is there", temp, hostio::kDurableNoReplace},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostio::write_durably(path, c.temp, text, 3, c.flags), 1) << c.what;
        EXPECT_EQ(test_support::read_text(path), "kept") << c.what;
        EXPECT_FALSE(test_support::exists(c.temp)) << c.what;
    }

    // A write cut short (the file size limit stands in for a full disk).
    struct sigaction ignore {}, old {};
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with EFBIG instead, and write_durably gets to handle it.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    struct rlimit was {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    // Only the soft limit goes down, so an unprivileged process may raise it again. The 16384
    // bytes below are four times the limit, so the write cannot complete.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Bytes big(16384, 0xA5);
    const int r = hostio::write_durably(path, temp, big.data(), big.size());
    // The limit applies to the whole process, so it is lifted before any expectation can produce
    // output, and before the signal gets its old handling back. The result waits in r until then.
    setrlimit(RLIMIT_FSIZE, &was);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(test_support::read_text(path), "kept");
    EXPECT_FALSE(test_support::exists(temp));
}

TEST_F(HostioTest, NoReplacePlacesANewFileAndALinkAtTheTemporaryNameIsNotWrittenThrough) {
    const std::string path = file("new"), temp = file("new.tmp");
    EXPECT_EQ(hostio::write_durably(path, temp, "abc", 3, hostio::kDurableNoReplace), 0);
    EXPECT_EQ(test_support::read_text(path), "abc");
    EXPECT_FALSE(test_support::exists(temp));
    EXPECT_EQ(hostio::write_durably(path, temp, "xyz", 3, hostio::kDurableNoReplace), 1);
    EXPECT_EQ(test_support::read_text(path), "abc");

    const std::string victim = file("victim");
    ASSERT_TRUE(test_support::write_text(victim, "victim"));
    // The link occupies the exact name passed as `temp`. The write still succeeds because the real
    // temporary name is only derived from it, so the link is neither opened nor in the way.
    ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
    EXPECT_EQ(hostio::write_durably(path, temp, "xyz", 3), 0);
    EXPECT_EQ(test_support::read_text(victim), "victim");
    EXPECT_EQ(test_support::read_text(path), "xyz");
    // The pattern needs a dot after "new.tmp", so it finds derived names but not the link itself,
    // which still stands.
    EXPECT_EQ(test_support::remove_files(scratch_.path(), {"new.tmp.*"}), 0) << "no temporary file is left";
}

// Nothing but a regular file is replaced: a pipe, a directory or a link under the target's
// name stays, and so does what a link points at.
TEST_F(HostioTest, ReplacementsRefuseTargetsThatAreNotRegularFiles) {
    const std::string victim = file("victim");
    ASSERT_TRUE(test_support::write_text(victim, "victim"));
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(victim.c_str(), file("link").c_str()), 0);
    scratch_.subdir("dir");
    for (const char* name : {"fifo", "link", "dir"}) {
        SCOPED_TRACE(name);
        const std::string target = file(name);
        EXPECT_EQ(hostio::write_durably(target, target + ".tmp", "new", 3), 1);
        EXPECT_FALSE(hostio::write_whole_file(target, "new", 3));
        // Written anew in each round, so the refusal is due to the target and not to a missing
        // source. The last one is still there for rename_over below.
        ASSERT_TRUE(test_support::write_text(file("from"), "new"));
        EXPECT_FALSE(hostio::rename_file(file("from"), target));
        EXPECT_EQ(errno, EEXIST);
        // Judged without following: otherwise "link" would count as the regular file it points at.
        EXPECT_NE(hostio::path_kind(target, false), hostio::kRegularFile);
    }
    EXPECT_EQ(test_support::read_text(victim), "victim");
    // The file layer's own writers: no link followed, no pipe or directory opened.
    test_support::WorkingDir here(scratch_.path());
    for (const char* name : {"fifo", "link", "dir"}) {
        EXPECT_LT(sys::create(name), 0) << name;
        EXPECT_LT(sys::open_update(name), 0) << name;
        EXPECT_NE(sys::rename_over("from", name), 0) << name;
    }
    EXPECT_EQ(test_support::read_text(victim), "victim");
    const int lock = hostio::open_for_lock(file("link"), hostio::kLockCreate);
    EXPECT_EQ(lock, -1) << "a lock file that is a link is refused";
    hostio::close_file(lock);
}

// Temporary files get names of their own; those of processes that are gone are known as such.
TEST_F(HostioTest, UniqueTemporaryNames) {
    std::string a, b;
    // Same stem and same process, so only the random part can tell the two names apart.
    const int fa = hostio::create_unique(file("t"), &a), fb = hostio::create_unique(file("t"), &b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    hostio::close_file(fa);
    hostio::close_file(fb);
    EXPECT_NE(a, b);
    const std::string mine = a.substr(a.rfind('/') + 1);
    EXPECT_FALSE(hostio::is_stale_unique(mine.c_str())) << "this process runs";
    struct Case {
        const char* name;
        bool stale;
    } cases[] = {{"tracks.rrl.2147483646.Ab3dE9.tmp", true}, {"tracks.tmp", false},
                 {"x.2147483646.Ab3dE.tmp", false},       {"x.2147483646.Ab3dE9.bin", false},
                 {"x.abc.Ab3dE9.tmp", false},              {".2147483646.Ab3dE9.tmp", false}};
    for (const Case& c : cases) EXPECT_EQ(hostio::is_stale_unique(c.name), c.stale) << c.name;
}

TEST_F(HostioTest, PlainWritesReadBackAndFailWithTheirReason) {
    const std::string path = file("out.bin");
    // Longer than "new", so a write that did not truncate would leave a tail behind.
    ASSERT_TRUE(test_support::write_text(path, "a longer old content"));
    EXPECT_TRUE(hostio::write_whole_file(path, "new", 3));
    EXPECT_EQ(test_support::read_text(path), "new");
    EXPECT_FALSE(hostio::create_empty(path, true));  // exclusive: the name is taken
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(test_support::read_text(path), "new");
    EXPECT_TRUE(hostio::create_empty(path, false));
    EXPECT_EQ(test_support::read_text(path), "");

    // Cleared so that ENOENT can only come from the call below.
    errno = 0;
    EXPECT_FALSE(hostio::write_whole_file(file("missing/out.bin"), "x", 1));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(hostio::create_empty(file("missing/out.bin"), false));
    EXPECT_FALSE(hostio::rename_file(file("absent"), path));
    EXPECT_EQ(test_support::read_text(path), "");
}

TEST_F(HostioTest, ReadWholeFileSaysWhatStoodInTheWay) {
    ASSERT_TRUE(test_support::write_text(file("small"), "12345"));
    scratch_.subdir("dir");
    struct Case {
        const char* name;
        size_t limit;
        int want;
    } cases[] = {{"small", 5, 0}, {"small", 4, 2}, {"dir", 100, 1}, {"absent", 100, -1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(hostio::read_whole_file(file(c.name), out, c.limit), c.want) << c.name << " " << c.limit;
    }
    EXPECT_EQ(hostio::path_kind(file("small")), hostio::kRegularFile);
    EXPECT_EQ(hostio::path_kind(file("dir")), hostio::kDirectory);
    EXPECT_EQ(hostio::path_kind(file("absent")), hostio::kNoEntry);
    // A link to nothing tells the two modes apart: followed, there is no entry; judged itself, it
    // is one of another kind.
    ASSERT_EQ(symlink(file("absent").c_str(), file("dangling").c_str()), 0);
    EXPECT_EQ(hostio::path_kind(file("dangling")), hostio::kNoEntry);
    EXPECT_EQ(hostio::path_kind(file("dangling"), false), hostio::kOtherKind);
}

TEST_F(HostioTest, ALockIsHeldUntilItsDescriptorCloses) {
    const std::string path = file("setup.lck");
    const int first = hostio::lock_file(path, 0);
    ASSERT_GE(first, 0);
    // A second, separate opening in the same process. It can only be refused if the lock belongs
    // to the opened file and not to the process, as classic fcntl record locks do.
    const int second = hostio::open_for_lock(path, hostio::kLockExisting);
    ASSERT_GE(second, 0);
    EXPECT_FALSE(hostio::lock(second, 0));
    EXPECT_FALSE(hostio::lock(second, 60));  // waits, then gives up
    hostio::unlock_file(first);
    EXPECT_TRUE(hostio::lock(second, 0));
    hostio::close_file(second);
    EXPECT_EQ(hostio::open_for_lock(file("absent"), hostio::kLockExisting), -1);
}

TEST_F(HostioTest, PositionedWritesInAnAnonymousFile) {
    const int fd = hostio::anonymous_file("test");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(hostio::write_at(fd, 0, "head", 4));
    EXPECT_TRUE(hostio::set_size(fd, 1 << 20));
    EXPECT_TRUE(hostio::write_at(fd, (1 << 20) - 4, "tail", 4));
    char buf[8] = {};
    // Asks for 8 bytes with only 4 left before the end: a short count, not an error.
    EXPECT_EQ(hostio::read_at(fd, (1 << 20) - 4, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
    // Bytes 4 to 7 lie in the gap that set_size opened, and such a gap reads as zeros.
    EXPECT_EQ(hostio::read_at(fd, 4, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    hostio::close_file(fd);
}

TEST_F(HostioTest, PiecesAreWrittenOneBehindTheOther) {
    const int fd = hostio::anonymous_file("test");
    ASSERT_GE(fd, 0);
    const std::string big(300000, 'b');
    // The empty piece with a null pointer must add nothing and not end the run early.
    const hostio::Piece pieces[] = {{"head", 4}, {nullptr, 0}, {big.data(), big.size()}, {"tail", 4}};
    EXPECT_TRUE(hostio::write_pieces(fd, 10, pieces, 4));
    // One byte more than the file should hold: 300019 asked for, 300018 read. The last 'x'
    // survives only if the file ends right after "tail".
    std::string back(10 + 4 + big.size() + 4 + 1, 'x');
    EXPECT_EQ(hostio::read_at(fd, 0, back.data(), back.size()), long(back.size() - 1));
    EXPECT_EQ(back, std::string(10, '\0') + "head" + big + "tail" + "x");
    hostio::close_file(fd);
    EXPECT_FALSE(hostio::write_pieces(-1, 0, pieces, 4));
}

TEST(ByteConverter, ConvertsOneByteAtATimeAndFallsBack) {
    hostio::ByteConverter utf8("UTF-8", "CP850");
    ASSERT_TRUE(utf8.ready());
    char out[8];
    EXPECT_EQ(utf8.convert('\x82', out, sizeof out), 2);  // é
    EXPECT_EQ(std::string(out, 2), "\xC3\xA9");

    // The first source name is unknown, so the converter has to open with CP437, where 0xE1 is ß.
    hostio::ByteConverter fallback("UTF-8", "CP99999", "CP437");
    ASSERT_TRUE(fallback.ready());
    EXPECT_EQ(fallback.convert('\xE1', out, sizeof out), 2);  // ß
    EXPECT_EQ(std::string(out, 2), "\xC3\x9F");

    // Without a fallback the object is still built, and convert reports -1 even for plain ASCII.
    hostio::ByteConverter unknown("UTF-8", "CP99999");
    EXPECT_FALSE(unknown.ready());
    EXPECT_EQ(unknown.convert('A', out, sizeof out), -1);
}

}  // namespace
