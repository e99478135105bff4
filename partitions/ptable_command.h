#pragma once
// `setup ptable [--json] [--mbr] [--index N]`: the partition layout of a disk as the partition
// editor reads it, in display order.
#include <stdint.h>

#include <string>

#include "config/cli.h"

namespace partitions {
extern const cli::Command ptable_command;
}

namespace partitions {
class EXTENT_CONFIG;
// The layout as `setup ptable` lists it (kind as load returned it), on standard output.
void print_layout(const config::Catalogues& texts, EXTENT_CONFIG& layout, int32_t kind, int index,
                  const std::string& device, bool json);
}
