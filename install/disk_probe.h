#pragma once
// The one check every task makes before it writes a disk: the disk can be written, and
// libblkid finds on it a DOS partition table or nothing at all.
#include "config/result.h"
#include "config/user_port.h"
#include "disk/disk_probe.h"
#include "disk/handle.h"

namespace install {

enum : unsigned {
    // The task would write the disk's first partition table: a file system or volume
    // header on the whole disk is a question that names it (which --yes does not answer)
    // instead of a refusal, and yes wipes it first.
    kGuardFirstTable = 1,
    // ... and the user asked for the wipe beforehand (--wipe): no question.
    kGuardWipe = 2,
};

// Done when the disk may be written; else the refusal, told: "Harderr" (there is no such
// disk, or its first sector cannot be read), "err_read_only", "err_gpt", "err_foreign"
// naming what is on it, "err_wipe_failed" naming what could not be wiped; stopped when
// the wipe was not agreed to.
Result refuse_unwritable_disk(const disk::DiskHandle& disk, UserPort& user, unsigned flags = 0);

}  // namespace install
