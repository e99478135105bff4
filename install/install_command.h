#pragma once
// `setup install` and `setup remove`.
#include "config/cli.h"

namespace install {
extern const cli::Command install_command;
extern const cli::Command remove_command;
}
