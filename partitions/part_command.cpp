/*
 * Changes partition tables from the command line: create, delete, retype and activate work on a
 * loaded layout, and undo puts back kept sectors. A layout command goes through begin(), which
 * locks, checks and loads, then edits the layout in memory, and ends in finish(), which lists the
 * plan of a dry run or asks, saves and lists the result. Until finish() nothing of the edit is on
 * the disk, so a command can return early at any point before it. Undo loads no layout and takes
 * its lock itself. The command tables at the end bind these functions to names and options.
 */
#include "partitions/part_command.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "config/catalog.h"
#include "config/user_port.h"
#include "disk/disks_command.h"
#include "install/disk_probe.h"
#include "install/run_lock.h"
#include "partitions/create.h"
#include "partitions/disk_layout.h"
#include "partitions/extent.h"
#include "partitions/ptable_command.h"
#include "partitions/ptypes.h"
#include "partitions/undo.h"

namespace partitions {

namespace {

// Accepts a number only when it is the whole text and within min and max; otherwise *out is left
// untouched. In base 16 "0B" gives 11, while "100" is 256 and fails a maximum of 255.
bool number(const char* text, long min, long max, int base, long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, base);
    // A trailing character as in "12x" leaves end short of the terminator. Text too long for a
    // long is clamped by strtol to an extreme, which the narrow ranges of the callers refuse.
    if (*end || v < min || v > max) return false;
    *out = v;
    return true;
}

// Why a --size is no size, or empty: decimal digits (one point at most) and a unit, '%' of
// the free area (at most 100) or 'M' for MiB, whose sectors fit in the 32 bits of an entry.
std::string size_problem(const config::Catalogues& texts, const std::string& text) {
    // The digits are read by hand, so a sign or an exponent is not taken as part of the number:
    // "1e3M" leaves the unit "e3M", and "-5M" has no digits at all.
    size_t i = 0, digits = 0, points = 0;
    double value = 0, scale = 1;
    for (; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            ++points;
            continue;
        }
        ++digits;
        // After the point scale shrinks tenfold with each digit: "12.5" reaches 12, then adds 5 *
        // 0.1 to give 12.5.
        if (points) value += (text[i] - '0') * (scale /= 10);
        else value = value * 10 + (text[i] - '0');
    }
    const std::string unit = text.substr(i);
    // Catches "", ".", "0M" and "1.2.3M" before the unit is looked at.
    if (digits == 0 || points > 1 || value <= 0)
        return cli::keyed(texts, "CLI.sizebad", "bad value '%s' for '--size' (expected a number followed by %% or M)", text);
    if (unit.empty()) return cli::keyed(texts, "CLI.sizeunit", "'--size %s' needs a unit: %% of the free area or M for MiB", text);
    if (unit != "%" && unit != "M" && unit != "m")
        return cli::keyed(texts, "CLI.sizebadunit", "bad unit '%s' in '--size %s' (expected %% or M)", unit, text);
    if (unit == "%" && value > 100) return cli::keyed(texts, "CLI.sizeall", "'--size %s' is more than all of the free area", text);
    // One MiB is 2048 sectors: 2097151M is 4294965248 sectors and fits, 2097152M is 4294967296,
    // one more than 32 bits hold.
    if (unit != "%" && value * 2048 > 4294967295.0)
        return cli::keyed(texts, "CLI.sizebig", "'--size %s' does not fit in a partition entry (at most 2097151M)", text);
    return "";
}

// Saves like the editor's Yes: after the question, through the undo journal, with the
// reason of a refusal told.
Result save_layout(const install::Session& session, EXTENT_CONFIG& layout, const disk::DiskHandle& disk, UserPort& user) {
    // A No comes back as a stopped result, before the journal is opened, so the caller treats it
    // like a save that failed.
    if (!ask_yes(user, mfWarning, message_text(user, "Prtn.save?").text())) return Result::stopped();
    UndoJournal journal(undo_directory(session.places), session.clock);
    return tell_failure(user, layout.save(disk, &journal));
}


// A word that is no number and an id that no partition has both give nullptr; callers tell them
// alike.
EXTENT* find_partition(EXTENT_CONFIG& layout, const char* word) {
    long id;
    if (!number(word, 0, 3599, 10, &id)) return nullptr;
    return layout.findId(int32_t(id));
}

// With 255 heads and 63 sectors a cylinder is 16065 sectors, so sector 32130 is in cylinder 2. A
// geometry with a zero in it gives cylinder 0 instead of a division by zero.
int32_t cylinder_of(EXTENT_CONFIG& layout, uint32_t lba) {
    const uint64_t cyl = uint64_t(layout.disk->heads) * layout.disk->sectorsPerTrack;
    return cyl ? int32_t(lba / cyl) : 0;
}

// The layout a `setup part` command changes. The lock is held from the load to the end of
// the save, so that no other run changes the table in between; a dry run writes nothing and
// takes no lock.

// Loads the layout of the chosen disk; false after saying why not.
bool begin(LayoutTask& task) {
    cli::Invocation& call = task.call;
    DiskLayout& held = task.held;
    if (!task.args.has("--dry-run")) {
        // The lock is kept in task.held and not in a local, so it outlasts this function and still
        // covers the edit and finish().
        if (!held.lock.take(task.tracks(), task.disk, call.user).ok()) {
            call.fail_key("CLI.nowrite", "nothing was written");
            return false;
        }
        // Only a new unit may make the first table, over what --wipe (or the user) wipes.
        const bool create = task.args.who() == "part create";
        // Permission for a first table hangs on the name "part create" matching the command tables
        // below; after a rename of either name there, create would lose it. The other commands
        // pass 0.
        if (held.refused(call, task.disk,
                         create ? install::kGuardFirstTable | (task.args.has("--wipe") ? install::kGuardWipe : 0u) : 0u))
            return false;
    }
    // A half-finished save is looked for only once the layout is loaded, and it stops a dry run
    // too.
    return task.load(Unreadable::kFirstSectors) && !held.half_saved(call);
}

// Loads, then finds the partition the first operand names; nullptr after saying why not.
EXTENT* begin_on_operand(LayoutTask& task) {
    if (!begin(task)) return nullptr;
    // The first operand is read without a check, so a command that uses this function must declare
    // min_operands of at least 1.
    const std::string& word = task.args.operands()[0];
    EXTENT* e = find_partition(task.held.layout, word.c_str());
    if (!e) task.call.fail_key("CLI.noid", "no partition has the id '%s' (see setup ptable)", word.c_str());
    return e;
}

// The changed layout: with --dry-run listed with the verdict of a save, else saved.
int finish(LayoutTask& task) {
    cli::Invocation& call = task.call;
    EXTENT_CONFIG& layout = task.held.layout;
    const int index = task.disk.index();
    const int32_t kind = task.held.kind;
    if (call.args.has("--dry-run")) {
        std::vector<SectorImage> plan;
        // Only the verdict of the plan is used. The table is listed first, so the user sees the
        // refused layout together with the reason.
        const Result planned = layout.planSave(task.disk, &plan);
        print_layout(call.user.catalogues(), layout, kind, index, call.disk_name(index), false);
        if (!planned.ok()) {
            tell_failure(call.user, planned);
            return call.fail_key("CLI.saverefused", "a save would be refused");
        }
        call.note_key("CLI.dryrun", "dry run: nothing was written");
        return cli::kExitOk;
    }
    if (!save_layout(call.session(), layout, task.disk, call.user).ok())
        return call.fail_key("CLI.savestopped", "nothing was written or the save stopped");
    // The listing comes from a fresh load, so it shows what the disk now holds and not what the
    // memory says was meant.
    EXTENT_CONFIG again;
    const int32_t k = again.load(task.disk);
    print_layout(call.user.catalogues(), again, k, index, call.disk_name(index), false);
    // Output is buffered, so a failed write may show only at the flush. The exit status then
    // reports failure although the save stands.
    return fflush(stdout) == 0 ? cli::kExitOk : call.fail_key("CLI.notable", "cannot write the table");
}

// Finds a free cylinder, the given one or the first that fits, and lets create_partition() place
// the new partition in the free area around it.
int run_create(LayoutTask& task) {
    cli::Invocation& call = task.call;
    long type = -1;
    const std::string typeText = call.args.text("--type");
    const std::string size = call.args.text("--size");
    // create_check() applies the same rule; here the code is also converted for use.
    if (!number(typeText.c_str(), 0, 255, 16, &type))
        return call.fail_key("CLI.typehex", "--type wants a hexadecimal code 0-FF");
    if (!begin(task)) return cli::kExitFailed;
    EXTENT_CONFIG& layout = task.held.layout;
    EXTENT* extended = nullptr;
    if (call.args.has("--in")) {
        extended = layout.findId(int32_t(call.args.number("--in")));
        if (!extended || !extended->isExtended())
            return call.fail_key("CLI.noext", "%ld is not an extended partition", call.args.number("--in"));
    }
    // extentAtCylinder() is compared with this value: -2 for free space outside the partitions, or
    // the id of the extended partition for space inside it that no logical partition takes.
    const int32_t want = extended ? extended->id : -2;
    // -1 stands for an option not given; the option itself starts at 0, so a user cannot pass it.
    long cylinder = call.args.number("--cylinder", -1);
    if (cylinder < 0) {
        // The first cylinder of the free space (inside the extended partition with --in).
        const int32_t from = extended ? cylinder_of(layout, extended->first) : 0;
        for (int32_t c = from; c < int32_t(layout.disk->cylinders); ++c)
            if (layout.extentAtCylinder(c) == want) {
                cylinder = c;
                break;
            }
    }
    // Tests a cylinder given by the user as well as a search that found none, which leaves -1.
    if (cylinder < 0 || layout.extentAtCylinder(int32_t(cylinder)) != want)
        return extended ? call.fail_key("CLI.extfull", "the extended partition has no free cylinder there")
                        : call.fail_key("CLI.nofree", "there is no free space there");
    const int position = call.args.text("--at", "top") == "bottom" ? kPlaceBottom : kPlaceTop;
    EXTENT* made = nullptr;
    const Result result =
        create_partition(layout, int32_t(cylinder), extended, size.c_str(), position, int32_t(type), &made);
    if (!result.ok()) return cli::exit_status(tell_failure(call.user, result, mfWarning));
    // made is read only after a successful result. A logical partition is left out because the
    // note is about MBR entries.
    if (!extended && made->mbrSlot < 0)
        call.note_key("CLI.mbrfull",
                      "note: no MBR entry is free: the new partition is only in the configuration block's list");
    return finish(task);
}

// Deletes the named partition from the layout after a question that shows its label, then hands
// the layout to finish().
int run_delete(LayoutTask& task) {
    cli::Invocation& call = task.call;
    EXTENT* target = begin_on_operand(task);
    if (!target) return cli::kExitFailed;
    char name[8];
    partition_label(target->id, target->isLogical(), name);
    // A dry run writes nothing, so it is not asked about.
    if (!call.args.has("--dry-run") && !ask_yes(call.user, mfWarning, message_text(call.user, "Prtn.delete?").text(), name))
        return call.fail_key("CLI.nowrite", "nothing was written");
    delete_extent(task.held.layout, target);
    return finish(task);
}

// Sets the type code and keeps the extended flag in step with it, refusing changes that would
// leave logical partitions without a valid container.
int run_type(LayoutTask& task) {
    cli::Invocation& call = task.call;
    long type;
    if (!number(call.args.operands()[1].c_str(), 0, 255, 16, &type))
        return call.fail_key("CLI.typeword", "the type is a hexadecimal code 0-FF, not '%s'",
                             call.args.operands()[1].c_str());
    EXTENT* target = begin_on_operand(task);
    if (!target) return cli::kExitFailed;
    // Only the change to a type that is not extended is refused, since the children would lose
    // their container; one extended type may replace another.
    if (target->isExtended() && target->children && !is_extended_type(int32_t(type)))
        return call.fail_keys("CLI.haslogical", "partition %d holds logical partitions", "CLI.deletefirst",
                              "delete them first", int(target->id));
    if (target->isLogical() && is_extended_type(int32_t(type)))
        return call.fail_key("CLI.logext", "a logical partition cannot be an extended partition");
    target->type = int32_t(type);
    // The flag must follow the type, in both directions. A logical partition needs no update, as
    // an extended type was refused for it above.
    if (!target->isLogical()) {
        if (is_extended_type(target->type)) target->flags |= kExtentExtended;
        else target->flags &= ~kExtentExtended;
    }
    // The fields were set directly, so the layout is marked as changed by hand before finish()
    // plans or saves it.
    task.held.layout.flags |= EXTENT_CONFIG::kChanged;
    return finish(task);
}

int run_active(LayoutTask& task) {
    cli::Invocation& call = task.call;
    EXTENT* target = begin_on_operand(task);
    if (!target) return cli::kExitFailed;
    // The active partition is recorded by its MBR slot, so one without a slot cannot be chosen.
    if (target->isLogical() || target->mbrSlot < 0)
        return call.fail_key("CLI.noactive", "partition %d has no entry in the MBR, so it cannot be active",
                             int(target->id));
    // The layout holds a single active slot, so this replaces the earlier choice and no other
    // partition needs clearing.
    task.held.layout.activeSlot = target->mbrSlot;
    task.held.layout.flags |= EXTENT_CONFIG::kChanged;
    return finish(task);
}

// Lists the kept saves, or takes back the newest one after checking that doing so is possible and
// asking.
int run_undo(install::DiskTask& task) {
    cli::Invocation& call = task.call;
    // Listing changes nothing, so it needs neither the lock nor a writable disk. For an undo both
    // come before the saves are read.
    if (!call.args.has("--list") && !task.lock())
        return call.fail_key("CLI.nowrite", "nothing was written");
    if (!call.args.has("--list") && !install::refuse_unwritable_disk(task.disk, call.user).ok())
        return call.fail_key("CLI.nowrite", "nothing was written");
    int damaged = 0;
    UndoForeign foreign;
    const std::vector<UndoSave> saves = list_undo(call.user.catalogues(), undo_directory(call.places), task.disk, &damaged, &foreign);
    if (damaged) call.note_key("CLI.damaged", "%d kept save(s) of this disk are damaged and are left out", damaged);
    if (foreign.count)
        call.note_key("CLI.foreign",
                      "%d kept save(s) under this disk's name were made on another disk and are left out: %s",
                      foreign.count, foreign.why.c_str());
    if (call.args.has("--list")) {
        printf("%-6s %-20s %s\n", "save", "time (UTC)", "sectors");
        for (const UndoSave& s : saves) {
            char when[32];
            time_t t = time_t(s.time);
            struct tm tm;
            gmtime_r(&t, &tm);
            strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
            std::string sectors;
            for (const UndoRecord& r : s.records) sectors += (sectors.empty() ? "" : " ") + std::to_string(r.lba);
            printf("%-6u %-20s %s%s\n", s.sequence, when, sectors.c_str(),
                   s.move.moved ? (" " + cli::keyed(call.user.catalogues(), "CLI.undo.moved", "(moved data)")).c_str() : "");
        }
        return fflush(stdout) == 0 ? cli::kExitOk : call.fail_key("CLI.nolist", "cannot write the list");
    }
    // Refuses to skip over a newer save of another disk: with a foreign save 7 and an own save 6
    // it stops, with a foreign 5 it goes on. The empty test comes first because front() needs an
    // element.
    if (foreign.count && (saves.empty() || foreign.newest > saves.front().sequence))
        return call.fail_keys("CLI.newestforeign", "refused: the newest kept save %u was made on another disk (%s)",
                              "CLI.nowrite", "nothing was written", foreign.newest, foreign.why.c_str());
    if (saves.empty()) return call.fail_key("CLI.nosave", "no partition save of this disk is kept");
    // The table would point at the old place again, whose sectors the move overwrote.
    if (const UndoMove& m = saves.front().move; m.moved) {
        // A negative id means the save names no partition, so this message cannot give the id and
        // sectors that the next one does.
        if (m.id < 0)
            return call.fail_key("CLI.undomoved.any",
                                 "refused: save %u moved a partition's data: undoing it would point the table at "
                                 "sectors the move overwrote. Move the partition back with setup move instead",
                                 saves.front().sequence);
        return call.fail_key("CLI.undomoved",
                             "refused: save %u moved partition %d from sector %u to %u: undoing it would point the "
                             "table at sectors the move overwrote. Move it back with setup move %d --to %u instead",
                             saves.front().sequence, int(m.id), m.oldFirst, m.newFirst, int(m.id), m.oldFirst);
    }
    if (!ask_yes(call.user, mfWarning, message_text(call.user, "Prtn.undo?").text()))
        return call.fail_key("CLI.nowrite", "nothing was written");
    uint32_t changed = 0;
    // undo_last() reads the journal itself, so it can still find nothing or a foreign save after
    // the checks above. changed is used only with kUndoChanged, as the number of the sector that
    // differs.
    const int32_t result = undo_last(call.user.catalogues(), undo_directory(call.places), task.disk, &changed);
    switch (result) {
    case kUndone:
        tell(call.user, mfInformation | mfOKButton, message_text(call.user, "CLI.undone").text(), saves.front().sequence);
        return cli::kExitOk;
    case kUndoChanged:
        return call.fail_keys("CLI.changed", "refused: sector %u changed since that save", "CLI.nowrite",
                              "nothing was written", changed);
    case kUndoBusy:
        return call.fail_key("CLI.busy", "another run of setup is saving or undoing");
    case kUndoNothing:
        return call.fail_key("CLI.nosave", "no partition save of this disk is kept");
    case kUndoUnreadable:
        return call.fail_key("CLI.noread", "the disk cannot be read");
    case kUndoForeign:
        return call.fail_keys("CLI.keptforeign", "refused: a kept save under this disk's name was made on another disk",
                              "CLI.nowrite", "nothing was written");
    // Results without a case of their own are shown as the disk status of a failed write.
    default:
        return call.fail_key("CLI.writefail", "writing failed (disk status %d)", int(result));
    }
}

// Shared by create and the commands that take an id; begin() looks for this flag to skip the lock
// and finish() to skip the save.
constexpr cli::Option dryRun = {"--dry-run", cli::OptionKind::kFlag, nullptr,
                                  "list the resulting table and write nothing"};
constexpr cli::Option createOwn[] = {
    {"--type", cli::OptionKind::kText, "HEX", "the partition type code, hexadecimal", 0, 0, 0, true},
    {"--size", cli::OptionKind::kText, "SIZE", "per cent of the free area (50%) or MiB (100M: M means MiB)", 0, 0, 0, true},
    {"--at", cli::OptionKind::kChoice, "top|bottom", "at the start (the default) or the end of the free area"},
    {"--in", cli::OptionKind::kNumber, "ID", "a logical partition in this extended partition", 0, 3599},
    {"--cylinder", cli::OptionKind::kNumber, "C", "the free area around this cylinder", 0, 0x7FFFFFFF},
    {"--wipe", cli::OptionKind::kFlag, nullptr,
     "wipe a file system or volume header that fills the disk before its first table"},
    dryRun,
};
// The joined list is a static object because the command keeps only the pointer from data().
constexpr auto createOptions = install::disk_options<install::kAsks>(createOwn);
constexpr cli::Option idOwn[] = {dryRun};
constexpr auto idOptions = install::disk_options<install::kAsks>(idOwn);
// These are template arguments of on_disk below, so they must be compile-time constants.
constexpr LayoutCommand onCreate{.work = run_create}, onDelete{.work = run_delete}, onType{.work = run_type},
    onActive{.work = run_active};

bool type_code(const std::string& text) {
    long type;
    return number(text.c_str(), 0, 255, 16, &type);
}

// A type code or a size that cannot be one is a usage error, found before the disk is read.
std::string create_check(const cli::Args& args, const config::Catalogues& texts) {
    if (!type_code(args.text("--type"))) return cli::keyed(texts, "CLI.typehex", "--type wants a hexadecimal code 0-FF");
    return size_problem(texts, args.text("--size"));
}

std::string type_check(const cli::Args& args, const config::Catalogues& texts) {
    // Reads the second operand, which relies on min_operands being 2 for the type command.
    const std::string& code = args.operands()[1];
    return type_code(code) ? "" : cli::keyed(texts, "CLI.typeword", "the type is a hexadecimal code 0-FF, not '%s'", code);
}

const cli::Command create = {.name = "create", .run = install::on_disk<onCreate>,
                               .summary = "a unit in free space, or a logical partition (--in)",
                               .options = createOptions.data(), .flags = cli::kChangesThings, .check = create_check};
const cli::Command remove = {.name = "delete", .run = install::on_disk<onDelete>,
                               .summary = "a partition (a unit with its logical partitions)",
                               .options = idOptions.data(), .operands = "ID", .min_operands = 1, .max_operands = 1,
                               .flags = cli::kChangesThings};
const cli::Command type = {.name = "type", .run = install::on_disk<onType>, .summary = "a partition's type code",
                             .options = idOptions.data(), .operands = "ID HEX", .min_operands = 2, .max_operands = 2,
                             .flags = cli::kChangesThings, .check = type_check};
const cli::Command active = {.name = "active", .run = install::on_disk<onActive>,
                               .summary = "the partition the MBR boots",
                               .options = idOptions.data(), .operands = "ID", .min_operands = 1, .max_operands = 1,
                               .flags = cli::kChangesThings};
// The null pointer ends the list; a new subcommand goes before it.
const cli::Command* const subcommands[] = {&create, &remove, &type, &active, nullptr};

constexpr cli::Option undoOwn[] = {
    {"--list", cli::OptionKind::kFlag, nullptr, "the kept saves of the disk, newest first"},
};
constexpr auto undoOptions = install::disk_options<install::kAsks>(undoOwn);
// A DiskCommand and not a LayoutCommand: run_undo gets a plain disk task without a layout.
constexpr install::DiskCommand onUndo{.work = run_undo};

}  // namespace

const cli::Command part_command = {
    .name = "part",
    .summary = "create, delete, retype or activate a partition as the partition editor does",
    .flags = cli::kChangesThings,
    .subcommands = subcommands,
    .details = "IDs are those of setup ptable (0, 100, 101, ...). Each change is saved like the\n"
               "editor's Yes, after one question (--yes answers it); setup undo takes it back.\n",
};

const cli::Command undo_command = {
    .name = "undo",
    .run = install::on_disk<onUndo>,
    .summary = "put back the partition tables as they were before the last save",
    .options = undoOptions.data(),
    .flags = cli::kChangesThings,
    .details = "Refused when a sector that save wrote has changed since.\n",
};

}  // namespace partitions
