// `setup move`: the move command for scripts, and `setup move --resume`, which finishes a
// move that a crash interrupted.
#include <stdio.h>
#include <string.h>

#include "config/catalog.h"
#include "install/run_lock.h"
#include "partitions/disk_layout.h"
#include "partitions/move.h"
#include "partitions/ptypes.h"
#include "partitions/ops_commands.h"
#include "disk/dos.h"
#include "platform/hostio.h"

namespace partitions {

namespace {

// Before a disk is chosen: the host, a waiting move finished or given up (its journal
// names its disk), and the partition's id.
int before(cli::Invocation& call) {
    const cli::Args& a = call.args;
    if (dos::refuse_foreign_host(call.user)) return cli::kExitFailed;
    if (a.has("--resume") || a.has("--discard")) {
        // The path comes from the places alone, not from a disk, so one waiting move can be found
        // before it is known which disk it belongs to.
        const std::string journal = move_journal_path(call.places);
        if (hostio::path_kind(journal, false) == hostio::kNoEntry)
            return call.fail_key("CLI.nomove", "no interrupted move is waiting");
        MoveJournal j;
        // A journal that cannot be read leaves an empty handle instead of ending the command here:
        // the lock is still asked for, and --discard or finish_pending_move gets to deal with the
        // file.
        const disk::DiskHandle disk =
            read_move_journal(journal, &j) == 0 ? disk::move_journal_disk(call.disks(), j) : disk::DiskHandle();
        // Held until this block returns, so it covers both the discard and the finishing.
        // kFinishesMove tells the lock that this run deals with the waiting journal, which
        // otherwise keeps writing commands off the disk.
        install::RunLock lock;
        if (!lock.take(call.session().tracks, disk, call.user, install::RunLock::kFinishesMove).ok())
            return cli::kExitFailed;
        if (a.has("--discard")) {
            // Giving up can fail: once the copy has written over part of the old place, --yes is
            // not enough to agree, and the journal stays so that --resume is still possible.
            if (!discard_pending_move(call.user, journal).ok()) return call.fail_key("CLI.journalkept", "the journal was kept");
            call.note_keys("CLI.givenup", "the interrupted move was given up", "CLI.journalgone",
                           "the journal is gone");
            return cli::kExitOk;
        }
        return cli::exit_status(finish_pending_move(call.disks(), call.user, call.places, call.session().clock));
    }
    // Zero or more is a finished exit status; a negative value means the id can be used. This
    // function answers its own caller in the same way.
    if (const int r = check_partition_id(call); r >= 0) return r;
    // Whatever lies at the path blocks a new move, readable or not: there is a single journal
    // path, so a second move could not keep its journal beside the first.
    if (hostio::path_kind(move_journal_path(call.places)) != hostio::kNoEntry) {
        tell(call.user, mfError | mfOKButton, message_text(call.user, "Move.pending").text());
        return call.fail_key("CLI.resume", "finish it with setup move --resume");
    }
    return -1;
}

// Turns the chosen placement into a sector range, has it checked and confirmed, and only then
// starts the copy. The extents it works with belong to task.held.layout, which is filled by
// lock_and_load, so nothing may look up an id before that call has succeeded.
int run(LayoutTask& task) {
    cli::Invocation& call = task.call;
    const cli::Args& a = task.args;
    const long id = task.operand_id();
    if (!task.lock_and_load(Unreadable::kTable)) return cli::kExitFailed;
    EXTENT_CONFIG& layout = task.held.layout;
    EXTENT* e = layout.findId(int32_t(id));
    if (!e || !is_movable_type(e->type))
        return call.fail_key("CLI.nomovable", "there is no movable partition %ld (see setup ptable)", id);
    // 4 stands for --to. check() has made sure that exactly one placement was given, so when the
    // other four are absent it can only be that one.
    int place = a.has("--before") ? kMoveBefore : a.has("--after") ? kMoveAfter : a.has("--start") ? kMoveStart
                                                                                : a.has("--end") ? kMoveEnd : 4;
    const EXTENT* t = nullptr;
    if (place == kMoveBefore || place == kMoveAfter) {
        const long target = a.number(place == kMoveBefore ? "--before" : "--after");
        t = layout.findId(int32_t(target));
        // A logical partition may only be placed next to one with the same parent: 101 can go
        // after 102, but not after 0. For other partitions it is enough here that the target
        // exists; move_refusal judges the resulting range.
        const bool fits = t && (e->isLogical() ? t->isLogical() && t->parent == e->parent : true);
        if (!fits)
            return e->isLogical()
                       ? call.fail_key("CLI.notsame",
                                       "partition %ld is not a logical partition of the same extended partition",
                                       target)
                       : call.fail_key("CLI.notondisk", "partition %ld is not on the disk", target);
    }
    uint32_t first = 0, last = 0;
    if (place == 4) {
        first = uint32_t(a.number("--to"));
        // Both ends shift by the same distance, which keeps the size: --to 40000 for a partition
        // starting at 2048 adds 37952 to each.
        last = first + (e->last - e->first);
    } else {
        move_range(layout, *e, place, t, &first, &last);
    }
    // Null means the range is allowed, otherwise the result is a message key. It is asked first so
    // that the user is not questioned about a place that cannot be used.
    if (const char* why = move_refusal(layout, *e, first, last)) {
        tell(call.user, mfError | mfOKButton, message_text(call.user, why).text());
        return cli::kExitFailed;
    }
    // Repeating a finished move ends here as a success, without a question or a journal.
    if (first == e->first) {
        call.note_key("CLI.there", "partition %ld already starts at sector %u", id, first);
        return cli::kExitOk;
    }
    const EXTENT* crossed[8];
    const int n = move_overlaps(layout, *e, first, last, crossed);
    // The partitions under the new place are lost: only the user, never --yes, says so.
    if (n > 0 && call.user.message(move_overlap_question(call.user.catalogues(), crossed, n).c_str(), mfWarning | mfYesNo | mfByHand) != cmYes)
        return call.fail_key("CLI.nomoved", "nothing was moved");
    // Asked only when nothing is overlapped, so there is one question either way. It lacks
    // mfByHand, so --yes can answer it.
    if (n == 0 && !ask_yes(call.user, mfConfirmation, message_text(call.user, "Move.do?").text(), id, first, last))
        return call.fail_key("CLI.nomoved", "nothing was moved");
    MOVE_OPERATOR op(call.places, call.session().clock, e, &layout, first, last);
    op.disk = task.disk;
    // No editor follows that would save the table later, so the operator has to write it itself
    // once the copy is done.
    op.saveLayout = true;
    const Result r = call.user.run(op, nullptr);
    // Sectors that could not be copied do not have to stop the move: the table may already point
    // to the new place. The count therefore has to turn even a good result into a failure.
    return op.failures == 0 ? cli::exit_status(r) : cli::kExitFailed;
}

// Judges the words alone, before any disk is touched; an empty string accepts them.
std::string check(const cli::Args& a, const config::Catalogues& texts) {
    int places = 0;
    for (const char* p : {"--before", "--after", "--start", "--end", "--to"}) places += a.has(p);
    if (a.has("--resume") || a.has("--discard")) {
        if (a.has("--resume") && a.has("--discard")) return cli::keyed(texts, "CLI.resumeor", "give --resume or --discard, not both");
        if (places || !a.operands().empty()) return cli::keyed(texts, "CLI.resumealone", "--resume and --discard take no partition and no placement");
        return {};
    }
    if (a.operands().empty()) return cli::keyed(texts, "CLI.which", "which partition? (an ID of setup ptable)");
    if (places != 1) return cli::keyed(texts, "CLI.oneplace", "give one placement: --before ID, --after ID, --start, --end or --to SECTOR");
    return {};
}

// The upper limit of --to is the largest uint32_t, so the cast in run() loses nothing.
constexpr cli::Option own[] = {
    {"--before", cli::OptionKind::kNumber, "ID", "put it right before partition ID", 0, 3599},
    {"--after", cli::OptionKind::kNumber, "ID", "put it right after partition ID", 0, 3599},
    {"--start", cli::OptionKind::kFlag, nullptr, "at the start of the disk (of its extended partition)"},
    {"--end", cli::OptionKind::kFlag, nullptr, "at the end of the disk (of its extended partition)"},
    {"--to", cli::OptionKind::kNumber, "SECTOR", "starting at SECTOR", 0, 0xFFFFFFFFL},
    {"--resume", cli::OptionKind::kFlag, nullptr, "finish a move that was interrupted"},
    {"--discard", cli::OptionKind::kFlag, nullptr, "give up a move that was interrupted (asks first)"},
};
// Needs static storage, because move_command keeps a pointer into it.
constexpr auto options = install::disk_options<install::kAsks>(own);
constexpr LayoutCommand on_partition{.work = run, .before = before};

}  // namespace

// The ID is optional only for --resume and --discard; check() demands it for a move.
const cli::Command move_command = {
    .name = "move",
    .run = install::on_disk<on_partition>,
    .summary = "move a partition with its data to another place on its disk",
    .options = options.data(),
    .operands = "[ID]",
    .max_operands = 1,
    .flags = cli::kChangesThings,
    .details = "The partition table is saved when the copy is done. A journal (move.jnl) records\n"
               "the copy; after a crash, setup move --resume finishes it, and until then no other\n"
               "command writes that disk. setup move --discard gives the move up instead.\n",
    .check = check,
};

}  // namespace partitions
