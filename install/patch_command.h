#pragma once
// `setup patch` and `setup backup`.
#include "shell/cli.h"

namespace install {
extern const shell::Command patch_command;
extern const shell::Command backup_command;
}
