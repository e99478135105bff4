#pragma once
// Linux side of the shared file interface: names in a directory are matched without
// regard to letter case, as DOS does; files the program creates get lower-case names.
#include <string>

namespace hostio {

// The existing entry of `path` whose last component matches case-insensitively, or the
// path with a lower-cased last component when nothing matches.
std::string resolve(const std::string& path);

// The same for a name to be created: an existing match keeps its spelling.
inline std::string resolve_for_create(const std::string& path) { return resolve(path); }

// A directory whose files are read when the current one lacks them (an installed copy
// keeps its changing files in a state directory and reads the files that ship from the
// program directory). Only plain names, and only for reading; empty: none.
void set_read_fallback(const std::string& dir);
// `name` for reading: the current directory's file, else the fallback's, else as resolve.
std::string resolve_read(const std::string& name);

// An exclusive lock on the file `path` (made when missing, never replaced), waiting at most
// `waitMs`; the descriptor to pass to unlock_file, or -1 when it could not be had.
int lock_file(const std::string& path, int waitMs);
void unlock_file(int fd);  // -1 is fine

}  // namespace hostio
