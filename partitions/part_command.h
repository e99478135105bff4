#pragma once
// `setup part create|delete|type|active ...` and `setup undo [--list]`: the partition
// editor's operations and its way back, for scripts.
#include "config/cli.h"

namespace partitions {
extern const cli::Command part_command;
extern const cli::Command undo_command;
}
