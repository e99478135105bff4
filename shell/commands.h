#pragma once
// The subcommands of setup: the same tasks as the menus, for scripts. Each command is a
// `shell::Command` (shell/cli.h) defined beside its task; this table lists them.
#include "shell/cli.h"

namespace shell {

// The table ends with a null pointer.
extern const Command* const commands[];

const Command* find_command(const char* name);

}  // namespace shell
