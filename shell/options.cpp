/*
 * Turns the command line into an Options record and writes the text of setup's own help. The
 * option words come first; the first word that is not an option starts the command, and it and the
 * words behind it are stored unparsed, with only the command's name looked up. dir_option is a
 * forgiving early pass over the same words, for use before the language of the error texts is
 * known. The passes share the table of options that take a value, so that they agree on which
 * words are values. The help is assembled from catalogue pieces with English beside them, the host
 * profiles and the command table.
 */
#include "shell/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/cli.h"
#include "platform/vpc.h"
#include "shell/commands.h"
#include "shell/places.h"

namespace shell {

namespace {

// The trailing %c catches leftovers: "1024/16/63" converts three fields and passes, "1024/16/63x"
// converts four and "1024/16" two, and both fail. The record is written after all checks, so a bad
// value leaves it as it was.
bool parse_geometry(const std::string& text, Options* out) {
    unsigned long c = 0, h = 0, s = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%lu/%lu/%lu%c", &c, &h, &s, &tail) != 3) return false;
    // The range is checked on the unsigned long values, before they are narrowed. Since 0 is
    // refused in each place, zeros in Options mean that no geometry was given.
    if (c < 1 || c > 65535 || h < 1 || h > 255 || s < 1 || s > 63) return false;
    out->cylinders = uint32_t(c);
    out->heads = uint32_t(h);
    out->sectors = uint32_t(s);
    return true;
}

bool known_host(const std::string& name) {
    for (const vpc::HostProfile& p : vpc::host_profiles())
        if (name == p.name) return true;
    return false;
}

}  // namespace

namespace {

// An option that takes a value must stand here as well as in the branches of parse_options. If it
// were missing here, its separate value would be read as the start of the command.
const char* const kWithValue[] = {"--dir", "--disk", "--floppy", "--host",
                                  "--geometry", "--boot-drive", "--drive-root"};
// Used by is_global_option alone; parse_options tests for these flags in its own branches.
const char* const kFlags[] = {"--no-edd", "--help", "--version"};

}  // namespace

// Compares whole names, so "--dir" matches but "--dir=x" does not.
bool is_global_option(const std::string& name) {
    for (const char* v : kWithValue)
        if (name == v) return true;
    for (const char* v : kFlags)
        if (name == v) return true;
    return false;
}

// Reports no errors: unknown options are stepped over, and a --dir at the end without a value
// changes nothing. When --dir is repeated the last one counts, as in parse_options.
std::string dir_option(int argc, char** argv) {
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The same stop condition as in parse_options, so a --dir among the command's own words is
        // not taken for setup's.
        if (arg == "--" || arg.size() < 2 || arg[0] != '-') break;
        if (arg.rfind("--dir=", 0) == 0) {
            dir = arg.substr(6);
            continue;
        }
        bool takes_value = false;
        for (const char* v : kWithValue) takes_value = takes_value || arg == v;
        if (takes_value && i + 1 < argc && arg == "--dir") dir = argv[i + 1];
        // The value is skipped for the other options too. In "--disk --dir x" the word "--dir" is
        // the disk's path, and x then ends the options.
        if (takes_value) ++i;
    }
    return dir;
}

// Starts from a fresh record, so nothing of an earlier parse remains. On failure the options read
// before the bad word stay in the record, and the result must be checked before it is used.
bool parse_options(const config::Catalogues& texts, int argc, char** argv, const std::string& program, Options* out,
                   std::string* error) {
    *out = Options{};
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The first word that is not an option names the command; every word after it is
        // the command's own (its parser refuses the global options there).
        if (arg == "--" || arg.size() < 2 || arg[0] != '-') {
            // The "--" itself is dropped and what follows is the command, even if it starts with a
            // dash. A lone "-" is kept as a command word.
            if (arg == "--") ++i;
            for (; i < argc; ++i) out->command.push_back(argv[i]);
            break;
        }
        // The one short option is rewritten to its long name, so that the check below can refuse
        // everything else with a single dash.
        if (arg == "-h") arg = "--help";
        if (arg.rfind("--", 0) != 0)
            return fail(cli::keyed(texts, "CLI.unknownoption", "unknown option '%s' (see '%s --help')", arg, program));
        std::string name = arg, value;
        bool inline_value = false;
        // Splits at the first '=', so a value may contain more of them: "--disk=a=b" gives the
        // path "a=b".
        if (std::string::size_type eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inline_value = true;
        }
        bool takes_value = false;
        for (const char* v : kWithValue) takes_value = takes_value || name == v;
        // The next word is taken whatever it looks like, even with a leading dash. "--disk="
        // counts as having an inline value, though an empty one, so it does not swallow the next
        // word.
        if (takes_value && !inline_value) {
            if (i + 1 >= argc) return fail(cli::keyed(texts, "CLI.needsvalue", "option '%s' needs a value", name));
            value = argv[++i];
        }
        if (name == "--dir") {
            out->dir = value;
        } else if (name == "--disk") {
            if (value.empty()) return fail(cli::keyed(texts, "CLI.diskpath", "option '--disk' needs a path"));
            // Repeated --disk options add up, and their order decides the BIOS numbers: the first
            // is 80h, the second 81h. The other options with a value keep the last one given.
            out->disks.push_back(value);
        } else if (name == "--floppy") {
            out->floppy = value;
        } else if (name == "--host") {
            if (!known_host(value))
                return fail(cli::keyed(texts, "CLI.unknownhost", "unknown host profile '%s' (see '%s --help')", value,
                                       program));
            out->host = value;
        } else if (name == "--geometry") {
            if (!parse_geometry(value, out))
                return fail(cli::keyed(texts, "CLI.badgeometry", "bad geometry '%s': expected C/H/S, e.g. 1024/16/63", value));
        } else if (name == "--boot-drive") {
            // The length test must come first: strchr also finds the terminating null, so an empty
            // value would otherwise pass as a drive letter.
            if (value.size() != 1 || !std::strchr("ABCabc", value[0]))
                return fail(cli::keyed(texts, "CLI.badbootdrive", "bad boot drive '%s': expected A, B or C", value));
            // Clears the ASCII case bit: 'b' is 62h and becomes 42h, 'B'.
            out->boot_drive = char(value[0] & ~0x20);
        } else if (name == "--drive-root") {
            // The flags below refuse an inline value: "--help=x" matches none of them and ends as
            // an unknown option, quoted in full.
            out->drive_root = value;
        } else if (name == "--no-edd" && !inline_value) {
            out->no_edd = true;
        } else if (name == "--help" && !inline_value) {
            out->help = true;
        } else if (name == "--version" && !inline_value) {
            out->version = true;
        } else {
            return fail(cli::keyed(texts, "CLI.unknownoption", "unknown option '%s' (see '%s --help')", arg, program));
        }
    }
    // Comes after the loop, so a bad option is reported before a bad command. No command at all is
    // valid and starts the text interface.
    if (!out->command.empty() && !find_command(out->command[0].c_str()))
        return fail(cli::keyed(texts, "CLI.unknowncommand", "unknown command '%s' (see '%s --help')", out->command[0],
                               program));
    return true;
}

namespace {

// setup's own help: each piece its catalogue key and its English.
struct HelpPiece {
    const char* key;
    const char* english;
};
const HelpPiece kLead = {"Help.setup",
                         "Installs the Varek boot manager on a hard disk and does the disk work around it.\n"
                         "Without a command the text user interface starts (it needs a terminal).\n"};
const HelpPiece kBefore = {"Help.setup.options", "options (before the command):"};
// The options: what usage shows, then the help.
const struct {
    const char* shown;
    HelpPiece help;
} kGlobal[] = {
    {"--dir DIR", {"Help.setup.dir", "program directory (default: the directory of setup)"}},
    {"--disk PATH",
     {"Help.setup.disk",
      "disk image or block device; repeat for disks 80h, 81h, ...\n(default: demo.img in the program directory)"}},
    {"--floppy PATH", {"Help.setup.floppy", "diskette image for drive A:"}},
    {"--geometry C/H/S", {"Help.setup.geometry", "BIOS geometry of the disks, as an older BIOS reports it"}},
    {"--no-edd", {"Help.setup.no-edd", "disks without the BIOS extended services"}},
    {"--boot-drive A|B|C", {"Help.setup.boot-drive", "drive counted as booted from (default C)"}},
    {"--drive-root DIR", {"Help.setup.drive-root", "directory standing for the boot diskette's root"}},
    {"--host PROFILE", {"Help.setup.host", "host environment the probes see:"}},
};
const HelpPiece kVersion = {"Help.setup.version", "the version"};
const HelpPiece kOne = {"Help.setup.one", "gives the options of a command."};
const HelpPiece kFiles = {"Help.setup.files",
                          "files written in the program directory: setup.ini (setup.upd is merged into it),\n"
                          "demo.img (made when no --disk is given), tracks.rrl and hdftNN.bin (the copies of\n"
                          "the tracks that an installation overwrote). Commands that only show something\n"
                          "write none of them but the demo disk. An installed copy, or a program directory\n"
                          "you cannot write, keeps these files in"};
const HelpPiece kFilesEnd = {"Help.setup.files2", "instead and reads the rest from the program directory."};
const HelpPiece kRoot = {"Help.setup.root",
                         "Run as root, setup refuses a program or state directory, a directory above it, the\n"
                         "program itself, or a file there that it reads or replaces (archives, fonts,\n"
                         "catalogues, settings, track copies, undo saves, backups, the move journal) that\n"
                         "another user than root can change. It follows no link to those files."};
const HelpPiece kStatus = {"Help.setup.status",
                           "exit status: 0 success, 1 a reported failure, 2 a usage error,\n"
                           "128 when the user asks to start Varek from the boot diskette."};

std::string text(const config::Catalogues& texts, const HelpPiece& p) { return cli::help_text(texts, p.key, p.english); }

// Continuation lines of an option's help start under its first line.
std::string indented(const std::string& help, size_t column) {
    // The indent goes in behind each line break, so a help text must not end with one, or it would
    // leave a line of blanks.
    std::string out;
    for (char c : help) {
        out += c;
        if (c == '\n') out += std::string(column, ' ');
    }
    return out;
}

}  // namespace

// The list names the single pieces by hand, so a new one used in usage_text must be added here
// too. Option pieces come along by themselves from kGlobal.
void collect_setup_help_keys(std::vector<std::pair<std::string, std::string>>* out) {
    for (const HelpPiece& p : {kLead, kBefore, kVersion, kOne, kFiles, kFilesEnd, kRoot, kStatus})
        out->push_back({p.key, p.english});
    for (const auto& o : kGlobal) out->push_back({o.help.key, o.help.english});
}

std::string usage_text(const config::Catalogues& texts, const std::string& program) {
    const std::string options = cli::help_text(texts, "Help.frame.optionsword", "OPTIONS");
    const std::string command = cli::help_text(texts, "Help.frame.commandword", "COMMAND");
    std::string s = cli::help_text(texts, "Help.frame.usage", "usage:") + " " + program +
                    " [" + options + "] [" + command + " [" + command + " " + options + "] ...]\n" + text(texts, kLead) +
                    "\n" + text(texts, kBefore) + "\n";
    for (const auto& o : kGlobal) {
        // Help starts at column 21: two blanks, the option, then padding. "--dir DIR" has 9
        // characters and gets 10 blanks; "--boot-drive A|B|C" has 18 and gets one. A longer option
        // still gets one blank, but its help shifts right.
        const size_t n = std::strlen(o.shown);
        s += "  " + std::string(o.shown) + std::string(n < 18 ? 19 - n : 1, ' ') +
             indented(text(texts, o.help), 21);
        // The profile names are appended from the table that known_host searches, so the help and
        // the parser cannot disagree.
        if (std::string(o.shown) == "--host PROFILE")
            for (const vpc::HostProfile& p : vpc::host_profiles()) s += std::string(" ") + p.name;
        s += "\n";
    }
    s += "  -h, --help         " + cli::help_text(texts, "Help.frame.help", "this help") + "\n  --version          " +
         text(texts, kVersion) + "\n\n" + cli::help_text(texts, "Help.frame.commands", "commands:") + "\n";
    // A first pass finds the longest command name, so that the second can start all summaries two
    // blanks behind it. Both stop at the null that ends the table.
    size_t width = 0;
    for (const cli::Command* const* c = commands; *c; ++c) width = std::max(width, std::strlen((*c)->name));
    for (const cli::Command* const* c = commands; *c; ++c)
        s += std::string("  ") + (*c)->name + std::string(width + 2 - std::strlen((*c)->name), ' ') +
             cli::help_text(texts, cli::help_key((*c)->name), (*c)->summary) + "\n";
    s += "'" + program + " " + command + " --help' " + text(texts, kOne) + "\n\n" + text(texts, kFiles) + " ";
    const std::string state = user_state_directory();
    // Shows the real directory for the user who asks. Without a usable home the general form with
    // the variable is printed instead, so the sentence still has an ending.
    s += state.empty() ? std::string("$XDG_STATE_HOME/") + kInstalledName : state;
    s += "\n" + text(texts, kFilesEnd) + "\n\n" + text(texts, kRoot) + "\n\n" + text(texts, kStatus) + "\n";
    return s;
}

}  // namespace shell
