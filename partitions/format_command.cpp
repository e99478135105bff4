// `setup format ID`: the format dialog's choices as options.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "config/catalog.h"
#include "partitions/disk_layout.h"
#include "partitions/format.h"
#include "partitions/ops_commands.h"
#include "partitions/ptypes.h"
#include "disk/dos.h"

namespace partitions {

namespace {

// Turns the options into FORMAT_PARAMS, then refuses step by step whatever cannot be formatted,
// and asks for confirmation last. Up to that point nothing has been written, so each early return
// leaves the disk as it was.
int run(LayoutTask& task) {
    cli::Invocation& call = task.call;
    const cli::Args& a = task.args;
    const long id = task.operand_id();
    FORMAT_PARAMS params;
    const std::string label = a.text("--label");
    // The limit also protects the strcpy below, whose target holds 40 bytes.
    if (label.size() > 36) return call.fail_key("CLI.label", "a volume label has at most 36 characters");
    strcpy(params.label, label.c_str());
    if (a.has("--check")) params.options |= kFormatCheckSurface;
    static const char* sizes[] = {"auto", "1K", "2K", "4K", "8K", "16K", "32K"};
    const std::string cluster = a.text("--cluster", "auto");
    // The position in the table less one is the cluster choice: "auto" gives -1, and "4K" at
    // position 3 gives 2, which is 2 << 2 = 8 sectors.
    for (int s = 0; s < 7; ++s)
        if (strcasecmp(cluster.c_str(), sizes[s]) == 0) params.clusterChoice = s - 1;
    params.fatCount = int32_t(a.number("--fats", 2));
    params.rootLocation = uint8_t(a.text("--root", "0")[0] - '0');  // a choice of 0, 1, 2

    // One run at a time changes the disk; the table is read once the lock is held.
    if (!task.lock_and_load(Unreadable::kTable)) return cli::kExitFailed;
    EXTENT_CONFIG& layout = task.held.layout;
    EXTENT* extent = layout.findId(int32_t(id));
    if (!extent) return call.fail_key("CLI.nopart", "there is no partition %ld (see setup ptable)", id);
    // Checked on the table read under the lock, so the answer holds for the layout the formatter
    // will work on.
    if (const char* why = format_refusal(layout, extent)) {
        tell(call.user, mfError | mfOKButton, message_text(call.user, why).text());
        return call.fail_key("CLI.nowrite", "nothing was written");
    }
    const bool fat32 = is_fat32_format_type(extent->type);
    if (!fat32 && !is_fat16_format_type(extent->type))
        return call.fail_key("CLI.notfat", "partition %ld has type 0x%02X, which is not a FAT16 or FAT32 type", id,
                             unsigned(extent->type));
    // --fat32 does not select the kind; it only turns a FAT16 type into an error.
    if (a.has("--fat32") && !fat32)
        return call.fail_keys("CLI.isfat16", "partition %ld has the FAT16 type 0x%02X", "CLI.fat32first",
                              "give it a FAT32 type first", id, unsigned(extent->type));
    // Decided only here because the default depends on the partition's type, which is known once
    // the table is loaded.
    params.reserved = int32_t(a.number("--reserved", fat32 ? 32 : 1));
    if (dos::refuse_foreign_host(call.user)) return cli::kExitFailed;
    if (!ask_yes(call.user, mfWarning, message_text(call.user, "Format.do?").text())) return cli::kExitFailed;
    // The formatter keeps pointers to the extent, the layout and params and copies none of them,
    // so all three must outlive it. It may also change params during sizing.
    FAT_FORMATTER* op = fat32 ? static_cast<FAT_FORMATTER*>(new FORMAT_FAT32(extent, &layout, &params))
                              : new FORMAT_FAT16(extent, &layout, &params);
    // Set before the run, because the label entry and the serial number take their time from it.
    op->clock = call.session().clock;
    const Result r = call.user.run(*op, nullptr);
    // The result is held separately, so it stays usable after the formatter is gone.
    delete op;
    return cli::exit_status(r);
}

constexpr cli::Option own[] = {
    {"--label", cli::OptionKind::kText, "L", "the volume label (at most 36 characters, 11 on the disk)"},
    {"--fat32", cli::OptionKind::kFlag, nullptr, "insist on FAT32 (the partition's type decides)"},
    {"--cluster", cli::OptionKind::kChoice, "auto|1K|2K|4K|8K|16K|32K", "the cluster size (default: auto)"},
    {"--fats", cli::OptionKind::kNumber, "N", "one or two FATs (default 2)", 1, 2},
    {"--reserved", cli::OptionKind::kNumber, "R", "reserved sectors (default 1 for FAT16, 32 for FAT32)", 1, 63},
    {"--root", cli::OptionKind::kChoice, "0|1|2", "FAT32 root directory: start, middle, near the end"},
    {"--check", cli::OptionKind::kFlag, nullptr, "read every cluster first and mark the bad ones"},
};
constexpr auto options = install::disk_options<install::kAsks>(own);
// check_partition_id is named as the step before `run`, which takes the id from the task.
constexpr LayoutCommand on_partition{.work = run, .before = check_partition_id};

}  // namespace

// The list of arguments allows exactly one operand, the id that `run` looks up in the layout.
const cli::Command format_command = {
    .name = "format",
    .run = install::on_disk<on_partition>,
    .summary = "write an empty FAT16 or FAT32 file system into a partition",
    .options = options.data(),
    .operands = "ID",
    .min_operands = 1,
    .max_operands = 1,
    .flags = cli::kChangesThings,
    .details = "ID is the partition's id as setup ptable shows it; its type decides FAT16 or FAT32.\n"
               "The progress goes to standard error; Ctrl-C stops the work.\n",
};

}  // namespace partitions
