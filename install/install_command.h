#pragma once
// `setup install` and `setup remove`.
#include "shell/cli.h"

namespace install {
extern const shell::Command install_command;
extern const shell::Command remove_command;
}
