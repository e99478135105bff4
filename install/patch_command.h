#pragma once
// `setup backup`.
#include "config/cli.h"

namespace install {
extern const cli::Command backup_command;
}
