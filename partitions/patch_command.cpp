// `setup patch`: the boot-sector patch for scripts, on a partition named by its id as
// setup ptable shows it, or on a boot sector file.
#include <string>

#include "disk/disks.h"
#include "disk/disks_command.h"
#include "install/patch.h"
#include "install/session.h"
#include "partitions/disk_layout.h"
#include "partitions/patch_command.h"

namespace partitions {

namespace {

std::string check_patch(const cli::Args& args, const config::Catalogues& texts) {
    const bool partition = args.has("--partition"), file = args.has("--file");
    if (partition == file) return cli::keyed(texts, "CLI.patchwhat", "one of --partition ID and --file FILE is needed");
    if (!args.has("--type")) return cli::keyed(texts, "CLI.patchtype", "--type dos|nt is needed");
    return {};
}

install::PatchRequest request_of(const cli::Args& args) {
    install::PatchRequest request;
    request.type = args.text("--type") == "nt" ? 1 : 0;
    // The dialog's OK is the user's go-ahead; here a question takes its place (--yes
    // answers it).
    request.confirm = true;
    // No question about the geometry here: --fix-geometry says what to do.
    request.fixGeometry = args.has("--fix-geometry") ? 1 : 0;
    return request;
}

// A boot sector file is patched without a partition layout, and compared with a disk's
// geometry only when the command names one.
int patch_file(cli::Invocation& call) {
    const std::string file = call.args.text("--file");
    if (file.empty()) return -1;
    install::PatchRequest request = request_of(call.args);
    request.fileName = file.c_str();
    call.about(file);
    request.compareGeometry = call.args.has("--fix-geometry") || call.args.has("--index");
    if (request.compareGeometry && !(request.disk = disk::chosen_disk(call))) return cli::kExitFailed;
    return install::run_patch(call.session().tracks, call.user, request) == install::kPatched ? cli::kExitOk : cli::kExitFailed;
}

int patch_partition(LayoutTask& task) {
    cli::Invocation& call = task.call;
    install::PatchRequest request = request_of(task.args);
    const long id = task.args.number("--partition");
    request.disk = task.disk;
    // The id names the partition in the layout the disk holds now, read under the run lock
    // that the patch then writes under.
    if (!task.lock_and_load(Unreadable::kTable)) return cli::kExitFailed;
    EXTENT* extent = task.held.layout.findId(int32_t(id));
    if (!extent) return call.fail_key("CLI.nopart", "there is no partition %ld (see setup ptable)", id);
    if (extent->flags & kExtentExtended)
        return call.fail_key("CLI.extboot",
                             "partition %ld is an extended partition, which has no boot sector of its own", id);
    request.source = install::OsNames::kSectorValue;
    request.sector = extent->first;
    request.locked = true;
    const int r = install::run_patch(call.session().tracks, call.user, request);
    if (r == install::kPatchReadError)
        return call.fail_key("CLI.nobootread", "the boot sector of partition %ld could not be read", id);
    if (r == install::kPatchBadSource)
        return call.fail_key("CLI.nopart", "there is no partition %ld (see setup ptable)", id);
    return r == install::kPatched ? cli::kExitOk : cli::kExitFailed;
}

constexpr cli::Option own[] = {
    {"--partition", cli::OptionKind::kNumber, "ID", "the partition, by its id in setup ptable", 0, 3599},
    {"--file", cli::OptionKind::kPath, "FILE", "a boot sector file instead (its first 512 bytes)"},
    {"--type", cli::OptionKind::kChoice, "dos|nt", "the patch: DOS system files, or the NT loader"},
    {"--fix-geometry", cli::OptionKind::kFlag, nullptr,
     "put the BIOS's heads and sectors per track of the disk into the sector when its BPB names others"},
};
constexpr auto patch_options = install::disk_options<install::kAsks>(own);
constexpr LayoutCommand on_partition{.work = patch_partition, .before = patch_file};

}  // namespace

const cli::Command patch_command = {
    .name = "patch",
    .run = install::on_disk<on_partition>,
    .summary = "give a partition's boot sector (or a boot sector file) a boot program of setup's",
    .options = patch_options.data(),
    .flags = cli::kChangesThings,
    .details =
        "dos: a FAT12/16 boot sector that starts two DOS system files named in it. nt: a FAT\n"
        "boot sector that starts NTLDR; bootsect.dat (the $LDR$ loader) is written beside setup.\n"
        "The sector's BPB stays; a sector patched once is left alone. A BPB geometry that is not\n"
        "the BIOS's is reported; --fix-geometry puts the BIOS's in (for a file: that of the disk\n"
        "of --index). Both programs read by LBA where the BIOS has the extended read.\n",
    .check = check_patch,
};

}  // namespace partitions
