#pragma once
// `setup format` and `setup move`: the format and move commands of the partition editor
// for scripts, with the long operation's progress on standard error.
#include "config/cli.h"

namespace partitions {
extern const cli::Command format_command;
extern const cli::Command move_command;
}
