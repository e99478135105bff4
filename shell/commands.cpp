#include "shell/commands.h"

#include <cstring>

// Each subsystem defines its commands beside its tasks; list them here.
#include "archive/arh_cli.h"
#include "disk/disks_command.h"
#include "install/install_command.h"
#include "install/patch_command.h"
#include "partitions/patch_command.h"
#include "install/status_command.h"
#include "partitions/ops_commands.h"
#include "partitions/part_command.h"
#include "partitions/ptable_command.h"

namespace shell {

const cli::Command* const commands[] = {
    &disk::disks_command,
    &install::status_command,
    &install::install_command,
    &install::remove_command,
    &partitions::patch_command,
    &install::backup_command,
    &partitions::ptable_command,
    &partitions::part_command,
    &partitions::undo_command,
    &partitions::format_command,
    &partitions::move_command,
    &archive::arh_command,
    nullptr,
};

// The whole name must match, case included; an unknown name gives a null pointer.
const cli::Command* find_command(const char* name) {
    for (const cli::Command* const* c = commands; *c; ++c)
        if (std::strcmp((*c)->name, name) == 0) return *c;
    return nullptr;
}

}  // namespace shell
