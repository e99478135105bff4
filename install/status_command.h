#pragma once
// `setup status [--json] [--index N]`: what detection finds on each disk.
#include "config/cli.h"

namespace install {
extern const cli::Command status_command;
}
