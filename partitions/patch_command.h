#pragma once
// `setup patch`.
#include "config/cli.h"

namespace partitions {
extern const cli::Command patch_command;
}
