#pragma once
// Preparing a boot diskette: when setup was started from drive A: or B:, the diskette's
// boot sector is kept as "\dos.ipl" and the boot program that saves the vector table into
// "\ivt.dat" takes its place.
#include <string>

#include "disk/disks.h"

namespace shell {

// `root` is the directory that stands for the diskette's root ("\ivt.dat", "\dos.ipl").
// 0: not started from a diskette; 1: prepared, vectors not saved yet; 2: "\ivt.dat"
// holds saved vectors (then "MM.runs" is offered). `drive` is drive A: as the disk table
// found it.
int prepare_boot_diskette(const std::string& root, const disk::FloppyGeometry& drive);
// The same answer without preparing anything, for a run that only shows.
int boot_diskette_state(const std::string& root);

}  // namespace shell
