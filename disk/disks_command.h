#pragma once
// `setup disks [--json]`: the disk table as the program sees it.
#include <string>

#include "config/cli.h"
#include "disk/identity.h"

namespace disk {

extern const cli::Command disks_command;

// The disk of a command's --index (0 without it), named as the subject of its messages;
// -1 after saying that there is no such disk.
int chosen_disk(cli::Invocation& call);

}  // namespace disk
