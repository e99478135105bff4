#pragma once
// `setup arh`: builds, lists and unpacks archives and packed files.
#include "shell/cli.h"

namespace archive {
extern const shell::Command arh_command;
}
