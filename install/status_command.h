#pragma once
// `setup status [--json] [--index N]`: what detection finds on each disk.
#include "shell/cli.h"

namespace install {
extern const shell::Command status_command;
}
