#pragma once
// `setup disks [--json]`: the disk table as the program sees it.
#include <string>

#include "config/cli.h"
#include "disk/handle.h"
#include "disk/identity.h"

namespace disk {

extern const cli::Command disks_command;

// The disk of a command's --index (0 without it), named as the subject of its messages;
// an empty handle after saying that there is no such disk.
DiskHandle chosen_disk(cli::Invocation& call);

}  // namespace disk
