#pragma once
// Test support: a scratch directory that cleans up after itself, whole-file helpers, and
// copies of the program directory. Tests never work in the build's program directory
// itself: they copy what they need.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "config/places.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

// Where scratch directories are made: $VS_SCRATCH, else for root the build's scratch
// directory (made 0755 when missing; not /tmp: root trusts nothing that others can
// change), for other users $TMPDIR or /tmp.
std::string scratch_base();

class ScratchDir {
public:
    // A fresh directory under scratch_base() whose name starts with `tag`.
    explicit ScratchDir(const std::string& tag = "vs");
    ~ScratchDir();  // removes it with everything in it
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The places of a run whose program directory (and so its directory of changing
    // files) is this one.
    config::Places places() const {
        config::Places p;
        p.program = path_;
        return p;
    }
    // Makes the subdirectory (and its parents) and gives its path.
    std::string subdir(const std::string& name) const;
    // Leaves the directory behind, for looking at after a failure.
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

// The process works in `dir` while it lives and in its old directory after it.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir);
    ~WorkingDir();
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

Bytes read_file(const std::string& path);  // empty when unreadable
std::string read_text(const std::string& path);
bool write_file(const std::string& path, const Bytes& bytes);
bool write_text(const std::string& path, const std::string& text);
bool exists(const std::string& path);
// A sparse file of `bytes` (created, or cut or extended to that size).
bool make_sparse(const std::string& path, uint64_t bytes);
// A digest of what a file holds, the same for the same bytes however much of it is
// allocated: zero blocks and holes count alike and are skipped, so a sparse image of
// gigabytes is pinned in milliseconds. Empty when the file cannot be read.
std::string content_digest(const std::string& path);
// Writes `bytes` at `offset` into an existing file without changing the rest.
bool patch_file(const std::string& path, uint64_t offset, const Bytes& bytes);

// The build's program directory and the program in it.
std::string dist_dir();
std::string setup_program();
bool setup_built();
// A copy of the built program in a directory of `scratch` that every user can reach, for
// tests that run it as an unprivileged user: the build may lie under a directory closed
// to others (a clone in root's home). Empty, with the reason in *why, when the scratch
// directory itself cannot be reached by such a user.
// `from` names the program to copy (the build's setup by default).
std::string reachable_program_copy(const ScratchDir& scratch, std::string* why, const std::string& from = "");

// Removes the entries of `dir` (directories with what they hold) whose names match one
// of the shell patterns; the number removed, -1 when one cannot be removed.
int remove_files(const std::string& dir, std::initializer_list<const char*> patterns);
// Copies a file over `to`; false when it cannot.
bool copy_file(const std::string& from, const std::string& to);

// Copies the files of the program directory whose names match one of the shell patterns
// ("*.arh", "message.*") into `to`; false when a pattern matches nothing or a copy fails.
bool copy_program_files(const std::string& to, std::initializer_list<const char*> patterns);

}  // namespace test_support
