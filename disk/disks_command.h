#pragma once
// `setup disks [--json]`: the disk table as the program sees it.
#include <string>

#include "config/cli.h"

namespace disk {

extern const cli::Command disks_command;

// The disk of a command's --index (0 without it), named as the subject of its messages;
// -1 after saying that there is no such disk.
int chosen_disk(cli::Invocation& call);

struct DiskInfo;
// An identification field of a disk (kIdentModel, ...) without its blank padding; empty
// when the disk reports none.
std::string ident_text(const DiskInfo* d, int kind);
// The text with every byte outside printable ASCII made a '?', as the disk table shows it.
std::string printable_text(const std::string& s);

}  // namespace disk
