#pragma once
// The subcommands of setup: the same tasks as the menus, for scripts. Each command is a
// `cli::Command` (config/cli.h) defined beside its task; this table lists them.
#include "config/cli.h"

namespace shell {

// The table ends with a null pointer.
extern const cli::Command* const commands[];

const cli::Command* find_command(const char* name);

}  // namespace shell
