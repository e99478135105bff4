#include "shell/commands.h"

#include <cstring>

// Each subsystem declares its command entry points here; one line per command.
int archive_cli_main(int argc, char** argv);
namespace disk { int disks_command(int argc, char** argv); }
namespace install {
int status_command(int argc, char** argv);
int install_command(int argc, char** argv);
int remove_command(int argc, char** argv);
}
namespace partitions { int ptable_command(int argc, char** argv); }

namespace shell {

const Command commands[] = {
    {"arh", archive_cli_main, "arh create|add|list|extract|pack|unpack ...", true},
    {"disks", disk::disks_command, "disks [--json]  the disk table and the diskette", false},
    {"status", install::status_command, "status [--json] [--index N]  what each disk carries of Varek", false},
    {"install", install::install_command, "install [--track 0|1] [--yes] [--index N]", false},
    {"remove", install::remove_command, "remove [--method track|mbr|file FILE] [--yes] [--index N]", false},
    {"ptable", partitions::ptable_command, "ptable [--json] [--index N]  the partition layout of a disk", false},
    {nullptr, nullptr, nullptr},
};

const Command* find_command(const char* name) {
    for (const Command* c = commands; c->name; ++c)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

}  // namespace shell
