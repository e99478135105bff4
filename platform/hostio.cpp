/*
 * Wraps the Linux calls for files, locks, signals, terminal input, text conversion and time. The
 * hostio functions take paths or descriptors and mostly report failure by their result, with errno
 * for the reason; the sys functions put a smaller, 32-bit file interface on top and find their
 * names through hostio::resolve. Whole files are replaced by way of a uniquely named temporary
 * file that is written, synced and then moved into place. Two pieces of state are shared: the
 * first signal noted, which the signal handler and wait_for_input both set, and a test countdown
 * that both ways of replacing a file use up.
 */
#include "platform/hostio.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <iconv.h>
#include <limits.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sysio.h"

namespace {

// VAREK_KILL_RENAME=N: tests of interrupted runs; the process dies by SIGKILL in front of
// its Nth replacement of a file, whichever way the file is replaced.
void kill_before_replacing() {
    // Read from the environment once, at the first call; unset or not a number gives 0, which
    // switches the countdown off. With 2, the first call leaves 1 and the second one kills.
    static long killAt = [] {
        const char* v = std::getenv("VAREK_KILL_RENAME");
        return v ? std::strtol(v, nullptr, 10) : 0L;
    }();
    if (killAt > 0 && --killAt == 0) ::kill(::getpid(), SIGKILL);
}

}  // namespace

namespace hostio {

// Finds a name regardless of case, in its last part only: the directory must be spelled as it is
// on disk. An exact match wins, then the first entry that differs only in case, and otherwise the
// name for a new file is made lower case: "DATA/Foo.TXT" becomes "DATA/foo.txt".
std::string resolve(const std::string& path) {
    struct stat st;
    // lstat, so that a link counts as existing even when its target is gone.
    if (path.empty() || ::lstat(path.c_str(), &st) == 0) return path;
    std::string::size_type slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string prefix = slash == std::string::npos ? std::string() : dir;
    if (DIR* d = ::opendir(dir.c_str())) {
        std::string found;
        while (dirent* e = ::readdir(d)) {
            if (::strcasecmp(e->d_name, base.c_str()) == 0) {
                found = e->d_name;
                break;
            }
        }
        ::closedir(d);
        if (!found.empty()) return prefix + found;
    }
    for (char& c : base)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return prefix + base;
}


// Without followLinks a symbolic link is kOtherKind. Any failure of the call, a directory that may
// not be searched included, comes back as kNoEntry.
PathKind path_kind(const std::string& path, bool followLinks) {
    struct stat st;
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return kNoEntry;
    if (S_ISREG(st.st_mode)) return kRegularFile;
    return S_ISDIR(st.st_mode) ? kDirectory : kOtherKind;
}

// Returns 0 when all was read, -1 with errno on an error, 1 for something other than a regular
// file and 2 when the content exceeds `limit`. `out` is untouched by the results that come before
// the first read, and holds a partial content after a read error or a 2.
int read_whole_file(const std::string& path, std::vector<uint8_t>& out, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 1;
    }
    out.clear();
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, and the caller is to see the reason of the failed read.
            int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
        // Tested after the append, so a file of exactly `limit` bytes passes and `out` can exceed
        // the limit by up to one buffer.
        if (out.size() > limit) {
            ::close(fd);
            return 2;
        }
    }
    ::close(fd);
    return 0;
}

// Returns the number of bytes read, which is below n when the file is shorter; only an error gives
// -1.
long read_head(const std::string& path, void* out, size_t n, bool followLinks) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return -1;
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, static_cast<char*>(out) + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            return -1;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    ::close(fd);
    return long(got);
}

namespace {

bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure; going round again could loop forever.
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

bool write_whole_file(const std::string& path, const void* data, size_t n) {
    // Like the file layer's own writes: never through a link, never into a pipe or a device.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
        return false;
    }
    // The old content is gone from here on, so an interruption leaves a partial file;
    // write_durably is the way that keeps the old file until the new one is complete.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (!write_all(fd, data, n)) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // Some file systems report a failed write only at close, so its result belongs to the answer.
    return ::close(fd) == 0;
}

// With `exclusive` the call fails when the name is taken, which makes it a test and a claim in one
// step; without it an existing file is emptied.
bool create_empty(const std::string& path, bool exclusive) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

namespace {

// A rename may put a file only over a regular file or nothing.
bool replaceable(const std::string& path) {
    struct stat st;
    // Only a missing name is free to take; any other failure of lstat leaves unknown what is
    // there, so it refuses and keeps errno.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode)) return true;
    errno = EEXIST;
    return false;
}

}  // namespace

bool rename_file(const std::string& from, const std::string& to) {
    return replaceable(to) && ::rename(from.c_str(), to.c_str()) == 0;
}
bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Syncing a file does not make its name durable: a rename, link or removal is an entry of the
// directory, which has to be synced itself.
bool sync_directory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {

// The slash is kept so that a file in the root gives "/" and not an empty name: "a/b" gives "a/",
// "/x" gives "/", "x" gives ".".
std::string directory_of(const std::string& path) {
    return path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
}

}  // namespace

bool make_directory(const std::string& path, unsigned mode) { return ::mkdir(path.c_str(), mode_t(mode)) == 0; }

// access judges by the real user and group, not by the effective ones that running_as_root looks
// at.
bool can_write(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

// 1 when the owner is not root or when group or others have the write bit, 0 when neither holds,
// -1 when the path cannot be looked at. For a file of root, mode 0664 gives 1 and 0644 gives 0.
int others_can_write(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? 1 : 0;
}

namespace {

bool open_to_others(const struct stat& st) { return st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Each prefix of the absolute `path`, "/" first, as lstat sees it; stops at a missing one.
Trust walk_trust(const std::string& path, bool noLink, std::string* where) {
    std::string::size_type at = 0;
    while (at != std::string::npos) {
        const std::string::size_type next = path.find('/', at + 1);
        std::string part = path.substr(0, next == std::string::npos ? std::string::npos : next);
        if (part.empty()) part = "/";
        at = next;
        // A doubled or trailing slash yields a prefix such as "/a/" that names what was looked at
        // just before.
        if (part.size() > 1 && part.back() == '/') continue;
        struct stat st;
        if (::lstat(part.c_str(), &st) != 0) return kTrusted;  // nothing there to read
        // The mode bits of a link say nothing. With noLink one in the last place is refused;
        // others are passed over here, and check_trust looks at where they lead in its second
        // walk.
        if (S_ISLNK(st.st_mode)) {
            // Its directory, looked at already, decides who can change a link.
            if (noLink && at == std::string::npos) {
                *where = part;
                return kIsLink;
            }
            continue;
        }
        if (open_to_others(st)) {
            *where = part;
            return kOthersCanChange;
        }
    }
    return kTrusted;
}

}  // namespace

// Walks the path twice: as it was named, which covers the directories that hold the links, and
// then as realpath resolves it, which covers the directories the links lead to. `where` is set
// only when the result is a refusal.
Trust check_trust(const std::string& path, bool noLink, std::string* where) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        const std::string here = current_directory();
        // In the root the directory text is dropped, so that "x" becomes "/x" and not "//x".
        absolute = (here == "/" ? std::string() : here) + "/" + path;
    }
    const Trust asNamed = walk_trust(absolute, noLink, where);
    if (asNamed != kTrusted) return asNamed;
    char real[PATH_MAX + 1];
    if (!::realpath(absolute.c_str(), real)) return kTrusted;
    // The resolved path has no links left, hence no noLink here.
    return walk_trust(real, false, where);
}

// Creates STEM.PID.XXXXXX.tmp and returns it open for reading and writing; the caller owns both
// the descriptor and the file. is_stale_unique takes this form apart again, so the two have to
// change together.
int create_unique(const std::string& stem, std::string* made) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[6];
        if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
            // Stands in when the kernel has no random bytes ready. The attempt number lands in
            // bits 40 and up, which is the sixth byte, so a retry gets another last letter even
            // within the same second.
            const uint64_t t = uint64_t(::time(nullptr)) ^ (uint64_t(attempt) << 40) ^ uint64_t(::clock());
            for (size_t i = 0; i < sizeof random; ++i) random[i] = uint8_t(t >> (8 * i));
        }
        std::string name = stem + "." + std::to_string(::getpid()) + ".";
        // The modulus is 62, the letters without the closing zero: a byte of 200 gives index 14,
        // an 'O'.
        for (uint8_t r : random) name += letters[r % (sizeof letters - 1)];
        name += ".tmp";
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            *made = name;
            return fd;
        }
        // Only a taken name is worth another try; a missing directory or a full disk would fail
        // again.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The empty file stays behind to hold the name, and the caller has to replace or remove it. An
// empty string means failure.
std::string reserve_unique(const std::string& stem) {
    std::string made;
    const int fd = create_unique(stem, &made);
    if (fd < 0) return {};
    ::close(fd);
    return made;
}

bool is_stale_unique(const char* name) {
    // ... .PID.XXXXXX.tmp
    const size_t n = std::strlen(name);
    // The shortest tail is ".1.XXXXXX.tmp", 13 characters; with fewer, the pointer steps below
    // would leave the string.
    if (n < 4 + 7 + 2 || std::strcmp(name + n - 4, ".tmp") != 0) return false;
    const char* random = name + n - 4 - 6;
    if (random[-1] != '.') return false;
    for (int i = 0; i < 6; ++i)
        if (!((random[i] >= 'A' && random[i] <= 'Z') || (random[i] >= 'a' && random[i] <= 'z') ||
              (random[i] >= '0' && random[i] <= '9')))
            return false;
    const char* end = random - 1;
    const char* digits = end;
    while (digits > name && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    // Asks for at least one character of stem, a dot and 1 to 10 digits. In "log.1234.Ab3xYz.tmp"
    // the digits start at index 4 and end before index 8, which gives process 1234.
    if (digits == end || digits <= name + 1 || digits[-1] != '.' || end - digits > 10) return false;
    const long pid = std::strtol(digits, nullptr, 10);
    // Signal 0 delivers nothing and just tests for the process. ESRCH alone means it is gone; a
    // process of another user fails with EPERM and counts as running.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A failed removal is not reported, and the directory is synced in either case.
void remove_durably(const std::string& path) {
    ::unlink(path.c_str());
    sync_directory(directory_of(path));
}

// Returns 0 when the file is in place and its directory synced, 1 when it was not put in place,
// and 2 when it is in place but the directory sync failed, so a crash might still undo it. `stem`
// must lie on the same file system as `path`, since neither rename nor link crosses over.
int write_durably(const std::string& path, const std::string& stem, const void* data, size_t n, int flags) {
    const bool link = flags & kDurableNoReplace;
    if (!link && !replaceable(path)) return 1;
    std::string temp;
    int fd = create_unique(stem, &temp);
    if (fd < 0) return 1;
    // The data is synced before the name points to it; the other way round, a crash could leave
    // the name on an empty or partial file.
    bool ok = write_all(fd, data, n) && ::fsync(fd) == 0;
    // close stands on the left so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok) kill_before_replacing();
    // link fails when the name exists, which gives kDurableNoReplace its meaning without a
    // separate check. For a rename the target is looked at once more, as it may have changed while
    // the data was written.
    if (ok) ok = link ? ::link(temp.c_str(), path.c_str()) == 0 : replaceable(path) && ::rename(temp.c_str(), path.c_str()) == 0;
    // After a link the file has two names, so the temporary one goes in the good case too; after a
    // rename it is already gone.
    if (!ok || link) ::unlink(temp.c_str());
    if (!ok) return 1;
    return sync_directory(directory_of(path)) ? 0 : 2;
}

int anonymous_file(const char* name) { return ::memfd_create(name, MFD_CLOEXEC); }

// One single read: it may return fewer bytes than asked for, 0 at the end of the file and -1 on an
// error. The file position does not move.
long read_at(int fd, uint64_t offset, void* out, size_t n) {
    return long(::pread(fd, out, n, off_t(offset)));
}

// One single write; a short one counts as a failure although part of the data is then in the file.
bool write_at(int fd, uint64_t offset, const void* data, size_t n) {
    return ::pwrite(fd, data, n, off_t(offset)) == ssize_t(n);
}

// Writes the pieces one behind the other from `offset`, as one request where the kernel takes it
// whole. Empty pieces take no place in the table; a ninth piece with content is refused before
// anything is written.
bool write_pieces(int fd, uint64_t offset, const Piece* pieces, int count) {
    struct iovec v[8];
    int n = 0;
    size_t left = 0;
    for (int i = 0; i < count; ++i) {
        if (pieces[i].size == 0) continue;
        if (n == 8) return false;
        v[n].iov_base = const_cast<void*>(pieces[i].data);
        v[n].iov_len = pieces[i].size;
        left += pieces[i].size;
        ++n;
    }
    struct iovec* at = v;
    while (left > 0) {
        const ssize_t w = ::pwritev(fd, at, n, off_t(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        // A short write: on from where it stopped.
        offset += uint64_t(w);
        left -= size_t(w);
        // Drops what was written from the front of the table. With pieces of 4 and 10 bytes and 6
        // written, the first is passed, and the second goes on 2 bytes further with 8 left.
        for (size_t k = size_t(w); k > 0;) {
            if (k >= at->iov_len) {
                k -= at->iov_len;
                ++at;
                --n;
            } else {
                at->iov_base = static_cast<char*>(at->iov_base) + k;
                at->iov_len -= k;
                k = 0;
            }
        }
    }
    return true;
}

// Growing leaves a hole that reads as zeros, shrinking cuts the end off.
bool set_size(int fd, uint64_t size) { return ::ftruncate(fd, off_t(size)) == 0; }

void close_file(int fd) {
    if (fd >= 0) ::close(fd);
}

int open_existing(const std::string& path, bool write) {
    // Non-blocking, so that a pipe or a device under the name does not hold the open.
    int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    // The check is made on the open descriptor, so it holds for the very file that is returned,
    // whatever happens to the name.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sync_data(int fd) { return ::fdatasync(fd) == 0; }

// Opens without locking; lock does that. The caller owns the descriptor.
int open_for_lock(const std::string& path, LockTarget target) {
    switch (target) {
    case kLockCreate: {
        // Never through a link, never a pipe or a device that happens to have the name.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        struct stat st;
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            errno = EEXIST;
            return -1;
        }
        // O_NONBLOCK was for the open alone, so it is taken off again.
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    // Reading is enough, because flock does not ask for write access.
    case kLockExisting: {
        // A pipe put in the file's place must not hang the open.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    case kLockDirectory: return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return -1;
}

// Compares the device and inode numbers and not the name, so a file put in the place of another
// under the same path does not pass for it.
bool is_file(int fd, uint64_t device, uint64_t inode) {
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_dev) == device &&
           uint64_t(st.st_ino) == inode;
}

namespace {

// VAREK_LOCK_WAIT_MS=N: tests of a lock that another run holds wait N ms instead of the
// seconds a user's run waits for one.
int lock_wait(int waitMs) {
    const char* e = std::getenv("VAREK_LOCK_WAIT_MS");
    // A negative wait, which means without limit, is left alone, and so is a setting that does not
    // start with a digit. Otherwise the shorter one holds: 5000 with N=100 waits 100.
    if (waitMs < 0 || !e || *e < '0' || *e > '9') return waitMs;
    return std::min(waitMs, std::atoi(e));
}

}  // namespace

// A negative wait blocks until the lock is free, 0 tries once, and a positive one tries again
// every 20 ms.
bool lock(int fd, int waitMs) {
    if (fd < 0) return false;
    waitMs = lock_wait(waitMs);
    if (waitMs < 0) return ::flock(fd, LOCK_EX) == 0;
    for (int waited = 0;; waited += 20) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        // The time is counted in pauses and tested after a try: with 50 there are tries at 0, 20,
        // 40 and 60 ms. Errors other than a held lock or an interruption end it at once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs) return false;
        struct timespec pause = {0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// The returned descriptor is the lock: it has to stay open as long as the lock is needed and goes
// to unlock_file after that.
int lock_file(const std::string& path, int waitMs) {
    int fd = open_for_lock(path, kLockCreate);
    if (fd < 0) return -1;
    if (lock(fd, waitMs)) return fd;
    ::close(fd);
    return -1;
}

// Closing the descriptor releases the flock. The file stays; were it removed, two runs could hold
// locks on different files of the same name.
void unlock_file(int fd) {
    if (fd >= 0) ::close(fd);
}

int process_id() { return int(::getpid()); }

bool running_as_root() { return ::geteuid() == 0; }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::string current_directory() {
    char buf[PATH_MAX + 1];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

namespace {

// The first of the watched signals that came; a hang-up seen on the terminal counts too.
volatile sig_atomic_t noted = 0;

void on_noted(int sig) {
    // Just the first signal is kept, and a store to a sig_atomic_t is about all a handler may do.
    if (noted == 0) noted = sig;
}

constexpr int kInterrupts[] = {SIGINT, SIGTERM};
constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};

// Keeps the earlier handling of each signal under the index it has in `signals`; `before` has room
// for the longest of the lists above.
struct Watched {
    const int* signals;
    int count;
    struct sigaction before[3];
};

// The first of each is noted, a second one ends the program as usual; a signal the caller
// ignores (nohup, a background job) stays ignored. nullptr when one could not be changed.
Watched* watch(const int* signals, int count) {
    struct sigaction sa {};
    sa.sa_handler = on_noted;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    // Starting a watch forgets what an earlier one noted.
    noted = 0;
    auto* w = new Watched{signals, count, {}};
    for (int i = 0; i < count; ++i) {
        // The old handling is read first, without a change, so that an ignored signal can be told
        // apart and left alone.
        const bool ok = ::sigaction(signals[i], nullptr, &w->before[i]) == 0 &&
                        (w->before[i].sa_handler == SIG_IGN || ::sigaction(signals[i], &sa, nullptr) == 0);
        if (!ok) {
            // Puts back the signals that were changed before this one, so a failure leaves nothing
            // half watched.
            for (int j = 0; j < i; ++j) ::sigaction(signals[j], &w->before[j], nullptr);
            delete w;
            return nullptr;
        }
    }
    return w;
}

}  // namespace

// The result goes to restore_interrupt, which puts the old handling back and frees it.
void* watch_interrupt() { return watch(kInterrupts, 2); }

bool interrupt_seen() { return noted != 0; }
int interrupt_signal() { return noted; }

const char* signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Takes the result of either watch function, once; null is accepted. What was noted stays readable
// afterwards.
void restore_interrupt(void* before) {
    if (!before) return;
    auto* w = static_cast<Watched*>(before);
    for (int i = 0; i < w->count; ++i) ::sigaction(w->signals[i], &w->before[i], nullptr);
    delete w;
}

// Returns 1 when there is input, 0 when there is nothing to read yet, and -1 when the terminal is
// gone.
int wait_for_input(int fd, int timeoutMs) {
    struct pollfd p {};
    p.fd = fd;
    p.events = POLLIN;
    const int n = ::poll(&p, 1, timeoutMs);
    if (n <= 0) return 0;  // timeout, or a signal (a resize) to look at first
    // Tested before POLLIN, so a hang-up wins even when input is waiting. It is noted as SIGHUP,
    // and loops that ask interrupt_seen stop the same way as for the signal.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        if (noted == 0) noted = SIGHUP;
        return -1;
    }
    return (p.revents & POLLIN) ? 1 : 0;
}

void* watch_stop_signals() { return watch(kStops, 3); }

void note_known_colours() {
    const char* tmux = std::getenv("TMUX");
    const char* colourterm = std::getenv("COLORTERM");
    // COLORTERM is filled in only when it is unset or empty, so a value of the user's stays. The
    // change is to the environment of the process, which later children inherit.
    if (tmux && *tmux && !(colourterm && *colourterm)) ::setenv("COLORTERM", "256color", 1);
}


std::string executable_path() {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    // readlink adds no closing zero, so the length has to come from its result.
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

ByteConverter::ByteConverter(const char* to, const char* from, const char* otherwise)
    : handle_(::iconv_open(to, from)) {
    // The second source encoding is tried only when the first is not known to iconv; if both fail,
    // ready() stays false and convert returns -1.
    if (!ready() && otherwise) handle_ = ::iconv_open(to, otherwise);
}

ByteConverter::~ByteConverter() {
    if (ready()) ::iconv_close(static_cast<iconv_t>(handle_));
}

// Returns how many bytes the one character became: 0x94 from code page 437 to UTF-8 takes 2 bytes,
// so with a size of 4 there are 2 left and the result is 2. -1 also covers an `out` that is too
// small.
long ByteConverter::convert(char c, void* out, size_t size) {
    if (!ready()) return -1;
    char* inp = &c;
    size_t inleft = 1;
    char* outp = static_cast<char*>(out);
    size_t outleft = size;
    if (::iconv(static_cast<iconv_t>(handle_), &inp, &inleft, &outp, &outleft) == size_t(-1)) return -1;
    return long(size - outleft);
}

bool convert_text(const char* to, const char* from, const std::string& in, std::string* out) {
    const iconv_t cd = ::iconv_open(to, from);
    if (cd == iconv_t(-1)) return false;
    // Room for four bytes of output per byte of input and 8 to spare; a conversion that needs more
    // fails as a whole.
    std::string result(in.size() * 4 + 8, '\0');
    char* inp = const_cast<char*>(in.data());
    size_t inleft = in.size();
    char* outp = result.data();
    size_t outleft = result.size();
    // The second call, without input, writes out what an encoding with shift states still has to
    // add at the end. *out is set only after both succeed.
    const bool ok = ::iconv(cd, &inp, &inleft, &outp, &outleft) != size_t(-1) &&
                    ::iconv(cd, nullptr, nullptr, &outp, &outleft) != size_t(-1);
    ::iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - outleft);
    *out = std::move(result);
    return true;
}

int64_t time_now() { return int64_t(::time(nullptr)); }

void local_time_text(int64_t when, char out[25]) {
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const time_t at = time_t(when);
    // Zeroed, so that a time localtime_r cannot convert still gives a text of the right form.
    struct tm t {};
    ::localtime_r(&at, &t);
    char buf[64];
    // The widths and remainders hold each field to its size, which makes 24 characters, as in "Thu
    // Jan  1 00:00:00 1970". Weekday 4 starts at offset 12 of the names, "Thu".
    std::snprintf(buf, sizeof buf, "%.3s %.3s %2d %02d:%02d:%02d %04d", days + 3 * (t.tm_wday % 7),
                  months + 3 * (t.tm_mon % 12), t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100,
                  t.tm_sec % 100, (t.tm_year + 1900) % 10000);
    std::memcpy(out, buf, 24);
    out[24] = 0;
}

}  // namespace hostio

namespace sys {

// malloc(0) may return null; asking for one byte leaves null to mean that memory ran out.
void* alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void release(void* p) { std::free(p); }

// The one way in for open_read, open_update and create: it looks at the name before an open for
// writing, and at the open descriptor again afterwards, since the name may have changed in
// between.
static int open_with(const char* name, int flags) {
    if (!name) return -1;
    std::string path = hostio::resolve(name);
    if (flags != O_RDONLY) {
        // Opening a device or a pipe for writing can do harm before any check after it.
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            errno = EEXIST;
            return -1;
        }
    }
    int fd;
    // Non-blocking only for the open itself: a named pipe under a file's name would
    // otherwise wait for a peer forever.
    do {
        // What is written is never reached through a link.
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | (flags == O_RDONLY ? 0 : O_NOFOLLOW), 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    bool refused = ::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    // Files are created or changed in place only when they are regular files.
    if (flags != O_RDONLY && !S_ISREG(st.st_mode)) refused = true;
    // A directory opens for reading on Linux; DOS refuses it, and so do we.
    if ((flags & O_ACCMODE) == O_RDONLY && S_ISDIR(st.st_mode)) refused = true;
    int fl = refused ? -1 : ::fcntl(fd, F_GETFL);
    // From here on reads and writes are to block as usual; if the flag cannot be taken off, the
    // file is not handed out.
    if (refused || fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int open_read(const char* name) { return open_with(name, O_RDONLY); }
int open_update(const char* name) { return open_with(name, O_RDWR); }
int create(const char* name) { return open_with(name, O_WRONLY | O_CREAT | O_TRUNC); }

// Reads on until n bytes or the end of the file, so a short result means the end, or an error
// after some bytes had come. The limit keeps the count within the int32_t result.
int32_t read(int handle, void* buf, uint32_t n) {
    if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(handle, static_cast<char*>(buf) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return done ? int32_t(done) : -1;
        if (r == 0) break;
        done += size_t(r);
    }
    return int32_t(done);
}

// All or -1: unlike read, it does not tell how much went through before an error.
int32_t write(int handle, const void* buf, uint32_t n) {
    if (n > 0x7FFFFFFFu) return -1;
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::write(handle, static_cast<const char*>(buf) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += size_t(r);
    }
    return int32_t(done);
}

int32_t seek(int handle, int32_t offset, int whence) {
    off_t r = ::lseek(handle, off_t(offset), whence);
    // A position beyond 2147483647 does not fit the result and is reported as a failure.
    if (r < 0 || r > 0x7FFFFFFF) return -1;
    return int32_t(r);
}

// EINVAL means that the descriptor is of a kind that cannot be synced, such as a pipe or a
// terminal, and counts as flushed.
int flush(int handle) { return ::fsync(handle) == 0 || errno == EINVAL ? 0 : -1; }
int close(int handle) { return ::close(handle) == 0 ? 0 : -1; }

int rename_over(const char* from, const char* to) {
    // Counts as a replacement for the test countdown, like the one in write_durably.
    kill_before_replacing();
    std::string src = hostio::resolve(from), dst = hostio::resolve(to);
    return hostio::rename_file(src, dst) ? 0 : -1;
}

int remove(const char* name) {
    std::string path = hostio::resolve(name);
    return ::unlink(path.c_str()) == 0 ? 0 : -1;
}

// 0 for nothing there, 1 for a regular file, 2 for anything else. Links are followed, so a link to
// a file gives 1 and a dangling one 0.
int file_kind(const char* name) {
    struct stat st;
    std::string path = hostio::resolve(name);
    if (::stat(path.c_str(), &st) != 0) return 0;
    return S_ISREG(st.st_mode) ? 1 : 2;
}

void local_time_text(char out[25]) { hostio::local_time_text(hostio::time_now(), out); }

// A result other than 0 from `each` ends the listing early, which is still a success; -1 means
// that the directory could not be opened. The name passed on is readdir's own, so `each` has to
// copy it to keep it.
int list_directory(const char* directory, int (*each)(const char* name, void* context), void* context) {
    DIR* d = ::opendir(directory ? directory : ".");
    if (!d) return -1;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (each(e->d_name, context) != 0) break;
    }
    ::closedir(d);
    return 0;
}

uint64_t random_seed() {
    uint64_t seed = uint64_t(time(nullptr));
    uint64_t extra = 0;
    if (getrandom(&extra, sizeof extra, GRND_NONBLOCK) != ssize_t(sizeof extra)) extra = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The shifts bind tighter than the ^. Without random bytes from the kernel, the process number
    // and the nanoseconds still set apart two runs that start in the same second.
    return seed ^ extra ^ uint64_t(getpid()) << 32 ^ uint64_t(now.tv_nsec) << 16;
}

}  // namespace sys
