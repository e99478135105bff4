/*
 * Offers format and move as entries of the partition editor's operations menu and resumes an
 * interrupted move at startup. The menu asks count() how many entries fit an extent and item() for
 * each by index, so both must apply the same two type tests.
 */
#include "partitions/ops_ui.h"

#include "install/run_lock.h"
#include "install/session.h"
#include "partitions/format_dialog.h"
#include "partitions/move.h"
#include "partitions/move_dialog.h"
#include "partitions/operations.h"
#include "partitions/ptypes.h"

namespace partitions {

namespace {

constexpr PtnOperationItem formatItem = {"Prtn.format", formatPartition};
constexpr PtnOperationItem moveItem = {"Prtn.move", movePartition};

// Each true test adds 1: a type both formattable and movable gives 2, one only movable gives 1, a
// null extent 0.
int32_t count(int32_t, EXTENT* extent, EXTENT_CONFIG&) {
    if (!extent) return 0;
    return int32_t(is_formattable_type(extent->type)) + int32_t(is_movable_type(extent->type));
}

// Format first, when the type is formattable; then move.
const PtnOperationItem* item(int32_t index, int32_t, EXTENT* extent, EXTENT_CONFIG&) {
    if (!extent || index < 0) return nullptr;
    const PtnOperationItem* offered[2] = {};
    int32_t n = 0;
    if (is_formattable_type(extent->type)) offered[n++] = &formatItem;
    if (is_movable_type(extent->type)) offered[n++] = &moveItem;
    return index < n ? offered[index] : nullptr;
}

}  // namespace

const PtnOperation longOperations = {10, count, item};

}  // namespace partitions

namespace partitions {

void finish_interrupted_move(install::Session& session, UserPort& user) {
    install::TrackTable& tracks = session.tracks;
    disk::DiskTable& disks = session.disks;
    MoveJournal j;
    const int r = read_move_journal(move_journal_path(tracks.places()), &j);
    // Result 1 ends quietly, before the lock. Other nonzero results go on, but with an empty disk
    // handle, since j is used only after a 0.
    if (r == 1) return;
    // Under the run lock, so that no other run finishes or changes it meanwhile.
    install::RunLock lock;
    if (!lock.take(tracks, r == 0 ? disk::move_journal_disk(disks, j) : disk::DiskHandle(), user,
                   install::RunLock::kFinishesMove)
             .ok())
        return;
    finish_pending_move(disks, user, session.places, session.clock);
}

}  // namespace partitions
