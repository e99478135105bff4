#pragma once
// `setup ptable [--json] [--index N]`: the partition layout of a disk as the partition
// editor reads it, in display order.
#include "shell/cli.h"

namespace partitions {
extern const shell::Command ptable_command;
}
