#include "partitions/ops_ui.h"

#include "install/run_lock.h"
#include "partitions/format_dialog.h"
#include "partitions/move.h"
#include "partitions/move_dialog.h"
#include "partitions/operations.h"
#include "partitions/ptypes.h"

namespace partitions {

namespace {

PtnOperationItem formatItem = {"Prtn.format", 0, formatPartition};
PtnOperationItem moveItem = {"Prtn.move", 0, movePartition};

// The items of the place counted last; the registry asks for them right after.
PtnOperationItem* offered[2];

int32_t count(int32_t, EXTENT* extent, EXTENT_CONFIG&) {
    int32_t n = 0;
    if (extent && is_formattable_type(extent->type)) offered[n++] = &formatItem;
    if (extent && is_movable_type(extent->type)) offered[n++] = &moveItem;
    return n;
}

PtnOperationItem* item(int32_t index) { return index >= 0 && index < 2 ? offered[index] : nullptr; }

PtnOperation provider = {nullptr, 10, count, item};

}  // namespace

void register_long_operations() {
    register_operation(&provider);
}

}  // namespace partitions

namespace partitions {

void finish_interrupted_move(UserPort& user) {
    register_long_operations();
    MoveJournal j;
    const int r = read_move_journal(move_journal_path(), &j);
    if (r == 1) return;
    // Under the run lock, so that no other run finishes or changes it meanwhile.
    install::RunLock lock;
    if (!lock.take(r == 0 ? disk::move_journal_disk(j) : -1, user, install::RunLock::kFinishesMove)) return;
    finish_pending_move(user, move_journal_path());
}

}  // namespace partitions
