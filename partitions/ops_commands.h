#pragma once
// `setup format` and `setup move`: the format and move commands of the partition editor
// for scripts, with the long operation's progress on standard error.
#include "shell/cli.h"

namespace partitions {
extern const shell::Command format_command;
extern const shell::Command move_command;
}
