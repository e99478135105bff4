/*
 * Backs the tests with throwaway directories, whole-file helpers and copies of the built program.
 * ScratchDir gets its place from scratch_base(), makes a uniquely named directory there and
 * removes it on destruction unless keep() was called. Failures come back as an empty string, false
 * or -1 rather than as a test failure, so callers have to check them. The copying functions read
 * from dist_dir() and write into a directory the caller owns; reachable_program_copy() also has a
 * child process confirm that an unprivileged user can get there.
 */
#include "tests/support/scratch.h"

#include "config/sha256.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <fnmatch.h>
#include <grp.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace test_support {

std::string scratch_base() {
    const char* named = getenv("VS_SCRATCH");
    // An empty VS_SCRATCH counts as unset, here and below; a non-empty one wins for root and other
    // users alike.
    if (!(named && *named) && geteuid() != 0) {
        const char* tmp = getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }
    const std::string base = named && *named ? named : VS_SCRATCH_DIR;
    // Run as root, setup trusts no directory that others can change, /tmp among them: the
    // scratch directories live under one that only root can change.
    if (mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) return "/tmp";
    return base;
}

ScratchDir::ScratchDir(const std::string& tag) {
    std::string pattern = scratch_base() + "/" + tag + ".XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated buffer.
    // On failure path_ stays empty, which is what ok() tests and what makes the destructor do
    // nothing.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data())) path_ = name.data();
}

ScratchDir::~ScratchDir() {
    if (path_.empty() || keep_) return;
    std::error_code ec;
    // Tests drop rights or make files read-only: give the owner back every right first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
        // The rights must be added before increment() opens the directory to descend into it.
        // Symlinks are left out because fs::permissions follows them and would change a target
        // outside the scratch directory.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string ScratchDir::subdir(const std::string& name) const {
    std::error_code ec;
    fs::create_directories(file(name), ec);
    return file(name);
}

WorkingDir::WorkingDir(const std::string& dir) {
    std::error_code ec;
    old_ = fs::current_path(ec).string();
    if (!ec) fs::current_path(dir, ec);
    // True only when the old directory was read and the new one entered; otherwise the destructor
    // has nothing to go back to.
    ok_ = !ec;
}

WorkingDir::~WorkingDir() {
    std::error_code ec;
    if (ok_) fs::current_path(old_, ec);
}

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing before the result is taken brings buffered write errors into it. A failed open
    // shows up here too, as the stream is already in a failed state.
    return bool(f.flush());
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return bool(f.flush());
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool make_sparse(const std::string& path, uint64_t bytes) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // There is no O_TRUNC, so data below the new size survives in an existing file. A caller who
    // wants only zeros cuts it to 0 first, as make_sfdisk_image does.
    bool ok = ::ftruncate(fd, off_t(bytes)) == 0;
    return ::close(fd) == 0 && ok;
}

// Walks the allocated ranges with SEEK_DATA and SEEK_HOLE and hashes the non-zero 4096-byte
// blocks, each preceded by its offset. The end of the file counts as a hole, so the last range
// ends there and the next SEEK_DATA fails, which ends the loop.
std::string content_digest(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    constexpr size_t kBlock = 4096;
    std::vector<uint8_t> buf(size_t(1) << 20);
    Sha256 all;
    bool ok = true;
    off_t pos = 0;
    for (;;) {
        const off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0) break;  // ENXIO: only a hole is left
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) {
            ok = false;
            break;
        }
        // Starts on a block boundary wherever the file system says data begins: data at 5000 gives
        // 5000 - 904 = 4096. Otherwise the same bytes could be cut into different blocks and hash
        // differently.
        for (off_t at = data - data % off_t(kBlock); at < hole;) {
            const size_t want = size_t(std::min<off_t>(off_t(buf.size()), hole - at));
            const ssize_t got = ::pread(fd, buf.data(), want, at);
            if (got <= 0) {
                ok = false;
                break;
            }
            for (size_t b = 0; b < size_t(got); b += kBlock) {
                const size_t n = std::min(kBlock, size_t(got) - b);
                const uint8_t* p = buf.data() + b;
                // An allocated block of zeros must count like a hole, or a copy with other
                // allocation would get another digest.
                if (std::all_of(p, p + n, [](uint8_t x) { return x == 0; })) continue;
                // With the offset hashed in, the same block at another place changes the digest,
                // although the skipped zeros between blocks leave no trace.
                const uint64_t offset = uint64_t(at) + b;
                all.update(&offset, sizeof offset);
                all.update(p, n);
            }
            at += got;
        }
        if (!ok) break;
        pos = hole;
    }
    ::close(fd);
    if (!ok) return std::string();
    uint8_t digest[32];
    all.finish(digest);
    char hex[65];
    sha256_hex(digest, hex);
    return hex;
}

bool patch_file(const std::string& path, uint64_t offset, const Bytes& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A short write counts as failure. Without O_CREAT above, a missing file fails instead of
    // being made.
    bool ok = ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    return ::close(fd) == 0 && ok;
}

std::string dist_dir() { return VS_DIST_DIR; }
std::string setup_program() { return dist_dir() + "/setup"; }
bool setup_built() { return access(setup_program().c_str(), X_OK) == 0; }

namespace {

// Whether user and group 65534 (nobody) can enter `dir`, asked in a child that drops to it.
bool nobody_reaches(const std::string& dir) {
    if (geteuid() != 0) return access(dir.c_str(), X_OK) == 0;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. The real ids change too, and those are what access() checks. Dropping all three
        // ids cannot be undone, hence the child.
        bool ok = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                  setresuid(65534, 65534, 65534) == 0 && access(dir.c_str(), X_OK) == 0;
        // _exit skips the exit handlers and stdio buffers inherited from the test program, which
        // would otherwise run or be written twice.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string reachable_program_copy(const ScratchDir& scratch, std::string* why, const std::string& from) {
    std::error_code ec;
    const std::string dir = scratch.file("program");
    fs::create_directory(dir, ec);
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp makes the scratch directory 0700, so it has to be opened to 0755 as well as the
    // subdirectory, or other users could not pass through it.
    fs::permissions(scratch.path(), open, ec);
    fs::permissions(dir, open, ec);
    if (ec || !fs::copy_file(from.empty() ? setup_program() : from, dir + "/setup",
                             fs::copy_options::overwrite_existing, ec)) {
        *why = "cannot copy the program into " + dir;
        return {};
    }
    fs::permissions(dir + "/setup", open, ec);
    // Entering dir needs search permission on every directory above it, so this also catches a
    // closed parent of the scratch directory.
    if (!nobody_reaches(dir)) {
        *why = dir + " cannot be reached by an unprivileged user (set VS_SCRATCH to a directory that can)";
        return {};
    }
    return dir + "/setup";
}

int remove_files(const std::string& dir, std::initializer_list<const char*> patterns) {
    std::error_code ec;
    // Matches are collected first and removed afterwards, so the directory does not change while
    // it is being read.
    std::vector<fs::path> matches;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        for (const char* pattern : patterns)
            if (fnmatch(pattern, name.c_str(), 0) == 0) {
                matches.push_back(entry.path());
                // One entry per name: with "*.log" and "a*", a.log listed twice would be gone at
                // its second removal, remove_all would give 0 and the result would be -1.
                break;
            }
    }
    if (ec) return -1;
    for (const fs::path& p : matches)
        if (fs::remove_all(p, ec) == 0 || ec) return -1;
    return int(matches.size());
}

bool copy_file(const std::string& from, const std::string& to) {
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

bool copy_program_files(const std::string& to, std::initializer_list<const char*> patterns) {
    std::error_code ec;
    for (const char* pattern : patterns) {
        // Reset for each pattern, so one that matches nothing fails the call even when others
        // matched. A file that fits two patterns is simply copied again over itself in `to`.
        bool matched = false;
        for (const auto& entry : fs::directory_iterator(dist_dir(), ec)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file(ec) || fnmatch(pattern, name.c_str(), 0) != 0) continue;
            matched = true;
            // The settings of the program directory are the user's once setup ran there;
            // a test starts from the ones that ship.
            const fs::path from = name == "setup.ini" ? fs::path(VS_SOURCE_DIR "/data/setup.ini") : entry.path();
            if (!fs::copy_file(from, fs::path(to) / name, fs::copy_options::overwrite_existing, ec))
                return false;
        }
        if (!matched || ec) return false;
    }
    return true;
}

}  // namespace test_support
