#pragma once
// `setup disks [--json]`: the disk table as the program sees it.

namespace disk {

int disks_command(int argc, char** argv);

}  // namespace disk
