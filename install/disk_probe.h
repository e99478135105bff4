#pragma once
// What lies at the start of a disk, by libblkid: a partition table Varek can keep, or
// something it must not write over (a file system or volume header on the whole disk, a
// GUID partition table, a table of another kind).
#include "disk/disks.h"

namespace install {

enum : int {
    kProbeUsable = 0,      // an MBR partition table, or nothing at all
    kProbeForeign = 1,     // `what` names the file system, volume or table found
    kProbeGpt = 2,         // a GUID partition table, with or without its protective MBR
    kProbeUnreadable = 3,  // not even the first sectors can be read
};

// Probes the first MiB of the disk (or all of a smaller one), up to the first sectors
// that cannot be read.
int probe_disk(const disk::DiskInfo* disk, char* what, int size);

}  // namespace install
