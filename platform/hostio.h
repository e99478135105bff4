#pragma once
// Linux side of the shared file interface: names in a directory are matched without
// regard to letter case, as DOS does; files the program creates get lower-case names.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace hostio {

// The existing entry of `path` whose last component matches case-insensitively, or the
// path with a lower-cased last component when nothing matches.
std::string resolve(const std::string& path);

// The same for a name to be created: an existing match keeps its spelling.
inline std::string resolve_for_create(const std::string& path) { return resolve(path); }


// ---- Files by their exact names ----
// The program's own journals, locks and temporary files, and names the user typed: no
// case matching. Failures leave errno set for the message.

enum PathKind { kNoEntry, kRegularFile, kDirectory, kOtherKind };
// What `path` names; with followLinks false a link is judged itself (kOtherKind).
PathKind path_kind(const std::string& path, bool followLinks = true);

// The whole regular file into `out`: 0; -1 cannot be opened or read; 1 not a regular
// file; 2 more than `limit` bytes.
int read_whole_file(const std::string& path, std::vector<uint8_t>& out, size_t limit);
// Up to `n` bytes from the start of the file: the count, or -1. Without followLinks a link
// is not opened.
long read_head(const std::string& path, void* out, size_t n, bool followLinks = true);
// Creates or truncates the file and writes `data`, with no flush: true, or false. A link,
// a pipe or a device under the name is refused (errno ELOOP or EEXIST).
bool write_whole_file(const std::string& path, const void* data, size_t n);
// An empty file; `exclusive`: fails when the name exists.
bool create_empty(const std::string& path, bool exclusive);
// Replaces `to` only when it is missing or a regular file (never a device, a pipe, a
// directory or a link): else false with errno EEXIST.
bool rename_file(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);
// A directory with the permission bits `mode`: true, or false with errno (EEXIST when the
// name is taken).
bool make_directory(const std::string& path, unsigned mode);
// Whether this process may write the file or directory (as access W_OK).
bool can_write(const std::string& path);
// Whether a user other than root owns it or may write it: 1, 0, or -1 when it cannot be
// looked at.
int others_can_write(const std::string& path);

// Whether root may rely on `path`: it and every directory from / down to it are owned by
// root and writable by neither their group nor others. A sticky bit is no help: others can
// still add names there. A link on the way is followed and both sides are looked at; with
// `noLink` the last component must not be one. A path that does not exist is trusted as
// far as it goes. *where: the path that failed.
enum Trust { kTrusted, kOthersCanChange, kIsLink };
Trust check_trust(const std::string& path, bool noLink, std::string* where);

// A new file of this process under a unique name made from `stem` in the same directory
// (stem.PID.XXXXXX.tmp), created O_EXCL|O_NOFOLLOW: the descriptor, with the name in *made,
// or -1 with errno.
int create_unique(const std::string& stem, std::string* made);
// The same for writers that open the file by name: the new, empty file's name, or empty.
std::string reserve_unique(const std::string& stem);
// Whether `name` has the form create_unique gives, for a process that no longer runs.
bool is_stale_unique(const char* name);
// Pushes the directory's entries (a rename, a removal) to the medium.
bool sync_directory(const std::string& directory);
// Removes the file, then flushes its directory (whether or not the file was there).
void remove_durably(const std::string& path);

// The whole file made durable: written to a new file with a unique name made from `temp`
// (create_unique; `temp` in the same directory as `path`), flushed, then put in place of
// `path` by rename, and the directory flushed. A kill leaves the old file or the new one.
// kDurableNoReplace puts it there by link instead, and fails when `path` exists. A `path`
// that exists and is not a regular file is never replaced. kDurableNoFollow is what every
// write does now and stays for callers that name it.
// 0 in place; 1 nothing changed (temp is gone); 2 in place, but the directory was not flushed.
enum { kDurableNoReplace = 1, kDurableNoFollow = 2 };
int write_durably(const std::string& path, const std::string& temp, const void* data, size_t n,
                  int flags = 0);

// ---- Descriptors ----
// An anonymous file in memory, for libraries that read through a descriptor; -1 on failure.
int anonymous_file(const char* name);
long read_at(int fd, uint64_t offset, void* out, size_t n);  // count read, or -1
bool write_at(int fd, uint64_t offset, const void* data, size_t n);  // all of it, or false
// Pieces of memory written one behind the other from `offset`, in one call where the host
// takes them all: all of them, or false.
struct Piece {
    const void* data;
    size_t size;
};
bool write_pieces(int fd, uint64_t offset, const Piece* pieces, int count);
bool set_size(int fd, uint64_t size);
void close_file(int fd);  // -1 is fine
// An existing regular file opened for reading (and writing), never through a link; -1.
int open_existing(const std::string& path, bool write);
// The file's data reaches stable storage.
bool sync_data(int fd);

// ---- Locks ----
// A file to hold a lock on: kLockCreate opens `path` for reading and writing and makes it
// when missing (never replaced); kLockExisting opens an existing file for reading;
// kLockDirectory a directory. A link at the lock's name is not followed, and what is
// opened must be a regular file (or the directory). The descriptor, or -1.
enum LockTarget { kLockCreate, kLockExisting, kLockDirectory };
int open_for_lock(const std::string& path, LockTarget target);
// Whether the descriptor is open on the regular file with this device and inode.
bool is_file(int fd, uint64_t device, uint64_t inode);
// An exclusive lock on it, waiting at most `waitMs` (0: one try; < 0: as long as it takes).
// Held until the descriptor is closed.
bool lock(int fd, int waitMs);
// Both: the descriptor to pass to unlock_file, or -1 when the lock could not be had.
int lock_file(const std::string& path, int waitMs);
void unlock_file(int fd);  // -1 is fine

// ---- The process ----
int process_id();
bool running_as_root();  // the effective user is root

// The host's clock: seconds since 1970 (UTC).
int64_t time_now();
// `when` as local time, "Www Mmm dd hh:mm:ss yyyy" (24 characters) plus a NUL.
void local_time_text(int64_t when, char out[25]);
bool is_terminal(int fd);  // 0 standard input, 1 standard output, 2 standard error
// The current directory, or empty when it cannot be had. setup never changes it: the
// directory it was started in is where the paths the user types start.
std::string current_directory();
// The program's own file, or empty when it cannot be had.
std::string executable_path();

// ---- Ctrl-C, SIGTERM and hang-up ----
// From here on the first SIGINT (Ctrl-C) or SIGTERM is only noted, to be acted on at a
// safe point; a second one ends the program as usual, and one the caller ignores stays
// ignored. The handling before, to hand to restore_interrupt; nullptr when it could not be
// changed.
void* watch_interrupt();
// The same for SIGHUP besides them (the text interface, whose terminal may go away).
void* watch_stop_signals();
bool interrupt_seen();  // since the last watch_interrupt
int interrupt_signal();  // which one came (SIGINT, SIGTERM), or 0
const char* signal_name(int sig);  // "SIGINT"
void restore_interrupt(void* before);  // nullptr is fine

// ---- Waiting for the terminal ----
// Waits until `fd` has input, at most timeoutMs (a signal ends the wait early): 1 input,
// 0 nothing yet, -1 the other end is gone (hang-up, a closed terminal), which counts as a
// SIGHUP for interrupt_signal.
int wait_for_input(int fd, int timeoutMs);
// Tells a terminal library about to start that the terminal has 256 colours, where that is
// known without asking it: inside tmux, which has them and never answers the colour query
// (its wait would cost every start 150 ms). A COLORTERM of the user's stays.
void note_known_colours();

// ---- Code pages ----
// Converts single bytes of one character set to another, as iconv names them ("CP850",
// "UTF-8", "WCHAR_T"). Byte by byte: a byte the set lacks spoils nothing after it.
class ByteConverter {
public:
    // From `from`, else from `otherwise` when `from` is unknown.
    ByteConverter(const char* to, const char* from, const char* otherwise = nullptr);
    ~ByteConverter();
    ByteConverter(const ByteConverter&) = delete;
    ByteConverter& operator=(const ByteConverter&) = delete;
    bool ready() const { return handle_ != reinterpret_cast<void*>(-1); }
    // The bytes written to `out` for the byte `c`, or -1 when it has no conversion (or the
    // converter is not ready).
    long convert(char c, void* out, size_t size);

private:
    void* handle_;
};

// Converts a whole text from one character set to another: false when `from` or `to` is
// unknown or `in` holds something `to` lacks (or that is not `from` at all).
bool convert_text(const char* to, const char* from, const std::string& in, std::string* out);

}  // namespace hostio
