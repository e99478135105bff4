/*
 * Loads a disk's partition layout for the subcommands and turns each reason to stop into a message
 * on the call. A command that changes the table goes through lock, write refusal, load and the
 * check for an interrupted save, and the first one that fails ends it.
 */
#include "partitions/disk_layout.h"

#include "install/disk_probe.h"
#include "partitions/undo.h"

namespace partitions {

bool DiskLayout::load(cli::Invocation& call, const disk::DiskHandle& disk, Unreadable unreadable) {
    kind = layout.load(disk);
    // The missing disk is tested before the status, so that it gets its own message and not that
    // of a failed read.
    if (!layout.disk) {
        call.fail_key("CLI.nodisk", "there is no such disk");
        return false;
    }
    if (kind < 0) {
        if (unreadable == Unreadable::kTable)
            call.fail_key("CLI.unread.table", "the partition table cannot be read (%d)", int(kind));
        else
            call.fail_key("CLI.unread.first", "the first sectors cannot be read (%d)", int(kind));
        return false;
    }
    return true;
}

bool DiskLayout::lock_and_load(cli::Invocation& call, const disk::DiskHandle& disk, Unreadable unreadable) {
    // half_saved needs layout.handle, so it has to follow load.
    return lock.take(call.session().tracks, disk, call.user).ok() && !refused(call, disk) && load(call, disk, unreadable) && !half_saved(call);
}

bool DiskLayout::refused(cli::Invocation& call, const disk::DiskHandle& disk, unsigned guard) const {
    if (install::refuse_unwritable_disk(disk, call.user, guard).ok()) return false;
    call.fail_key("CLI.nowrite", "nothing was written");
    return true;
}

bool DiskLayout::half_saved(cli::Invocation& call) const {
    if (!undo_cut_short(undo_directory(call.places), layout.handle)) return false;
    call.fail_keys("CLI.cutshort", "the last save of this disk was cut short", "CLI.undofirst",
                   "run setup undo first, which puts back what it wrote");
    return true;
}

// Gives -1 for a missing operand as well as for a bad one.
long LayoutTask::operand_id() const {
    long id = -1;
    if (args.operands().empty() || !cli::parse_number(args.operands()[0], 0, 3599, &id)) return -1;
    return id;
}

// Needs at least one operand, since the first is read without a test. -1 lets the command go on.
int check_partition_id(cli::Invocation& call) {
    const cli::Args& a = call.args;
    long id = -1;
    if (!cli::parse_number(a.operands()[0], 0, 3599, &id))
        return call.fail_key("CLI.badid", "'%s' is no partition id (see setup ptable)", a.operands()[0].c_str());
    return -1;
}

}  // namespace partitions
