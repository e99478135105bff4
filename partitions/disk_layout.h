#pragma once
// The partition layout of the disk a subcommand works on, read the same way by each of them.
#include <stdint.h>

#include "config/cli.h"
#include "install/disk_command.h"
#include "install/run_lock.h"
#include "partitions/extent.h"

namespace partitions {

// One disk's layout as a command holds it. A command that changes the table takes the run
// lock before the table is read and keeps it as long as this lives, past the save, so that
// no other run changes the table between the load and the save.
// What a failed read of the layout is reported as.
enum class Unreadable { kTable, kFirstSectors };

struct DiskLayout {
    install::RunLock lock;
    EXTENT_CONFIG layout;
    int32_t kind = 0;  // what EXTENT_CONFIG::load returned

    // Reads the layout of the disk; false after saying why not: no such disk, or
    // `unreadable` with the status of the failed read.
    bool load(cli::Invocation& call, const disk::DiskHandle& disk, Unreadable unreadable);
    // Takes the run lock of the disk (the lock names its holder when it is refused), then
    // loads, and refuses a disk that holds half a save.
    bool lock_and_load(cli::Invocation& call, const disk::DiskHandle& disk, Unreadable unreadable);
    // True after saying why the disk must not be written (read-only, not a DOS partition
    // table or an empty disk); `guard` as install::refuse_unwritable_disk takes it.
    bool refused(cli::Invocation& call, const disk::DiskHandle& disk, unsigned guard = 0) const;
    // True after saying so when the disk's last save was cut short: its ids may now name
    // other partitions than the user meant, so nothing may act on them before setup undo.
    bool half_saved(cli::Invocation& call) const;
};

// The task of a command whose work reads or changes the partition layout of its disk.
struct LayoutTask : install::DiskTask {
    LayoutTask(cli::Invocation& call, disk::DiskHandle disk) : DiskTask(call, std::move(disk)) {}
    DiskLayout held;

    // DiskLayout's load and lock_and_load for the task's disk.
    bool load(Unreadable unreadable) { return held.load(call, disk, unreadable); }
    bool lock_and_load(Unreadable unreadable) { return held.lock_and_load(call, disk, unreadable); }
    // The partition id of the first operand, which the command's `before` has checked.
    long operand_id() const;
};
using LayoutCommand = install::DiskCommandOf<LayoutTask>;

// A command's `before` for an operand that must be a partition id: -1, or the failure
// naming the word.
int check_partition_id(cli::Invocation& call);

}  // namespace partitions
