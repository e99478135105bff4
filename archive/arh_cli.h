#pragma once
// `setup arh`: builds, lists and unpacks archives and packed files.
#include "config/cli.h"

namespace archive {
extern const cli::Command arh_command;
}
