#pragma once
// What lies at the start of a disk, as libblkid sees the whole disk: a DOS partition table
// or nothing (both may be written), or something setup must not write over: a file system
// or a RAID, crypto or volume header on the whole disk, a disk label of another kind, a
// GUID partition table (also a hybrid MBR beside one, or one that lost its protective MBR).
#include <stdint.h>

#include "config/catalog.h"
#include "disk/disks.h"

namespace disk {

enum : int {
    kProbeUsable = 0,      // a DOS partition table, or nothing at all
    kProbeForeign = 1,     // `what` names the file system, volume or table found
    kProbeGpt = 2,         // a GUID partition table, with or without its protective MBR
    kProbeUnreadable = 3,  // not even the first sectors can be read
};

// Probes the first MiB of the disk (or all of a smaller one), up to the first sector that
// cannot be read, and its last sectors, where some volume headers live. `what` (may be
// null) gets libblkid's name of what was found; `dosTable` (may be null) whether a DOS
// partition table is among the signatures of a foreign disk.
int probe_disk(const config::Catalogues& texts, const DiskInfo* disk, char* what, int size, bool* dosTable = nullptr);

// Zeros the sectors that hold the magic of every signature libblkid finds, so that nothing
// is left that a later probe (ours or another program's) takes for a file system or a
// table; sector 0 goes last. 0, the status of the failed read or write,
// or -1 when something is still found afterwards. A GUID partition table and a disk that
// holds a DOS partition table beside the rest are not wiped (the table is the user's).
int32_t wipe_signatures(const DiskInfo* disk);

}  // namespace disk
