#include "shell/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/vpc.h"
#include "shell/commands.h"

namespace shell {

namespace {

bool parse_geometry(const std::string& text, Options* out) {
    unsigned long c = 0, h = 0, s = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%lu/%lu/%lu%c", &c, &h, &s, &tail) != 3) return false;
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

bool parse_options(int argc, char** argv, Options* out, std::string* error) {
    *out = Options{};
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!out->command.empty() && arg.rfind("--", 0) != 0) {
            out->command.push_back(arg);
            continue;
        }
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            if (arg == "--") {
                for (++i; i < argc; ++i) out->command.push_back(argv[i]);
                break;
            }
            if (arg.size() > 1 && arg[0] == '-') return fail("unknown option '" + arg + "'");
            out->command.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool inline_value = false;
        if (std::string::size_type eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inline_value = true;
        }
        static const char* const with_value[] = {"--dir", "--disk", "--floppy", "--host",
                                                 "--geometry", "--boot-drive", "--drive-root"};
        bool takes_value = false;
        for (const char* v : with_value) takes_value = takes_value || name == v;
        if (takes_value && !inline_value) {
            if (i + 1 >= argc) return fail("option '" + name + "' needs a value");
            value = argv[++i];
        }
        if (name == "--dir") {
            out->dir = value;
        } else if (name == "--disk") {
            if (value.empty()) return fail("option '--disk' needs a path");
            out->disks.push_back(value);
        } else if (name == "--floppy") {
            out->floppy = value;
        } else if (name == "--host") {
            if (!known_host(value)) return fail("unknown host profile '" + value + "' (see --help)");
            out->host = value;
        } else if (name == "--geometry") {
            if (!parse_geometry(value, out))
                return fail("bad geometry '" + value + "': expected C/H/S, e.g. 1024/16/63");
        } else if (name == "--boot-drive") {
            if (value.size() != 1 || !std::strchr("ABCabc", value[0]))
                return fail("bad boot drive '" + value + "': expected A, B or C");
            out->boot_drive = char(value[0] & ~0x20);
        } else if (name == "--drive-root") {
            out->drive_root = value;
        } else if (name == "--no-edd" && !inline_value) {
            out->no_edd = true;
        } else if (name == "--help" && !inline_value) {
            out->help = true;
        } else if (name == "--version" && !inline_value) {
            out->version = true;
        } else if (!out->command.empty()) {
            out->command.push_back(arg);  // the subcommand's own option
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    if (!out->command.empty() && !find_command(out->command[0].c_str()))
        return fail("unknown command '" + out->command[0] + "' (see --help)");
    return true;
}

std::string usage_text() {
    std::string s =
        "usage: setup [options] [command ...]\n"
        "Installs the Varek boot manager on a hard disk and does the disk work around it.\n"
        "Without a command the text user interface starts.\n\n"
        "options:\n"
        "  --dir DIR          program directory (default: the directory of setup)\n"
        "  --disk PATH        disk image or block device; repeat for disks 80h, 81h, ...\n"
        "                     (default: demo.img in the program directory)\n"
        "  --floppy PATH      diskette image for drive A:\n"
        "  --geometry C/H/S   BIOS geometry of the disks, as an older BIOS reports it\n"
        "  --no-edd           disks without the BIOS extended services\n"
        "  --boot-drive A|B|C drive counted as booted from (default C)\n"
        "  --drive-root DIR   directory standing for the boot diskette's root\n"
        "  --host PROFILE     host environment the probes see:";
    for (const vpc::HostProfile& p : vpc::host_profiles()) s += std::string(" ") + p.name;
    s += "\n  --help, --version\n\ncommands:\n";
    for (const Command* c = commands; c->name; ++c) s += std::string("  ") + c->usage + "\n";
    return s;
}

}  // namespace shell
