#pragma once
// `setup part create|delete|type|active ...` and `setup undo [--list]`: the partition
// editor's operations and its way back, for scripts.
#include "shell/cli.h"

namespace partitions {
extern const shell::Command part_command;
extern const shell::Command undo_command;
}
