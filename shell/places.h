#pragma once
// Where setup reads the files that ship with it and keeps the files it changes, and which
// of them root may trust.
#include <string>

#include "config/catalog.h"

namespace shell {

// The name setup is installed under (it does not clash with other programs' "setup").
constexpr const char* kInstalledName = "varek-setup";
// The file the install rules put into an installed program directory.
constexpr const char* kInstalledMarker = "installed";

// The state directory of the current user: /var/lib/varek-setup for root, otherwise
// $XDG_STATE_HOME/varek-setup ($HOME/.local/state/varek-setup without it).
std::string user_state_directory();

// The directory that takes the changing files (setup.ini, track copies, tables, the demo
// disk): the program directory itself, unless it is an installed copy (it holds the
// marker) or the user cannot write it; then the state directory, made when missing and
// `writes` is true. A run that writes nothing uses a missing state directory's place: the
// program directory, read only. Empty, with the reason, when the state directory cannot
// be made.
std::string changing_files_directory(const config::Catalogues& texts, const std::string& program_dir, bool writes,
                                     std::string* why);

// The files setup reads or replaces in its directories may not be links, whoever runs it.
// Run as root it also writes to disks what it reads there (boot code in the archives, fonts,
// catalogues with format texts, settings, track copies, undo saves, the move journal,
// backups): then the directory, every directory above it and each such file must be owned by
// root and writable by neither group nor others. False, with the reason naming the first
// path that fails.
bool trusted_directory(const config::Catalogues& texts, const std::string& dir, std::string* why);

// One of those files on its own (named case-insensitively, as DOS does): a regular file,
// not a link, and run as root one only root can change, in directories only root can.
bool readable_own_file(const std::string& path);

// Run as root, the same for the program's own file and the directories above it.
bool trusted_program(const config::Catalogues& texts, const std::string& program, std::string* why);

// Removes what a killed run left in `dir`: its temporary files (of processes no longer
// running) and those under fixed names. Called with the run lock held. The number removed.
int remove_leftovers(const std::string& dir);

}  // namespace shell
