#pragma once
// Where setup's files are. setup never changes its working directory: every file is
// named by its full path made here.
#include <string>

namespace config {

struct Places {
    std::string program;       // the program directory: what ships with setup
    std::string state;         // where the files setup changes go; empty: the program directory
    std::string start;         // the directory setup was started in
    std::string disketteRoot;  // the directory that stands for the boot diskette's root
    // The name setup was started by ("varek-setup" when installed so): every message line
    // and the usage texts start with it.
    std::string name = "setup";

    // The directory of the files setup changes.
    const std::string& changing() const { return state.empty() ? program : state; }
    // The full path of a file setup writes (`name` is a plain name), matched there
    // without regard to letter case; a new file gets the lower-case name. A path that is
    // absolute already stays as it is.
    std::string file(const std::string& name) const;
    // The full path of a file setup reads: the changing directory's, else the program
    // directory's (an installed copy ships what it has not changed yet).
    std::string read(const std::string& name) const;
    // A path the user typed, made absolute against the start directory.
    std::string user_path(const std::string& path) const;
};

}  // namespace config
