#pragma once
// Where setup reads the files that ship with it and keeps the files it changes, and which
// of them root may trust.
#include <string>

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
// marker) or the user cannot write it; then the state directory, made when missing.
// Empty, with the reason, when the state directory cannot be made.
std::string changing_files_directory(const std::string& program_dir, std::string* why);

// Run as root, setup writes to disks what it reads from its program directory (boot code
// in the archives, fonts, catalogues with format texts, settings). False, naming the
// directory or the first such file that a user other than root can write (owned by
// another user, or writable by its group or by others). Always true for other users.
bool trusted_by_root(const std::string& dir, std::string* why);

}  // namespace shell
