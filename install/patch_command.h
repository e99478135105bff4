#pragma once
// `setup patch` and `setup backup`.
#include "config/cli.h"

namespace install {
extern const cli::Command patch_command;
extern const cli::Command backup_command;
}
