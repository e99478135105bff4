#pragma once
// The command line of the Linux build: the options of setup itself, then an optional
// subcommand with its own words (config/cli.h checks those).
#include <cstdint>
#include <string>
#include <vector>

#include "config/catalog.h"

namespace shell {

struct Options {
    std::string dir;                 // --dir: the program directory
    std::vector<std::string> disks;  // --disk, in BIOS order
    std::string floppy;              // --floppy
    std::string host;                // --host
    uint32_t cylinders = 0, heads = 0, sectors = 0;  // --geometry C/H/S
    bool no_edd = false;             // --no-edd
    char boot_drive = 'C';           // --boot-drive A|B|C
    std::string drive_root;          // --drive-root
    bool help = false, version = false;
    std::vector<std::string> command;  // subcommand and its words
};

// Parses argv without touching anything; false with a one-line reason on a usage error.
// `program` is the name the reasons name (config::Places::name).
bool parse_options(const config::Catalogues& texts, int argc, char** argv, const std::string& program, Options* out,
                   std::string* error);

// The value of --dir among setup's own options, read however the rest of them is wrong
// (a usage error speaks the language of that directory's settings); empty without one.
std::string dir_option(int argc, char** argv);

// setup --help, for the program started as `program`.
std::string usage_text(const config::Catalogues& texts, const std::string& program);
// The catalogue keys (with their English) of usage_text's own pieces.
void collect_setup_help_keys(std::vector<std::pair<std::string, std::string>>* out);

// True for an option of setup itself (given before the command).
bool is_global_option(const std::string& name);

}  // namespace shell
