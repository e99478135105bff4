#pragma once
// `setup disks [--json]`: the disk table as the program sees it.
#include "shell/cli.h"

namespace disk {

extern const shell::Command disks_command;

}  // namespace disk
