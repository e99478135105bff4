// `setup patch`: the boot-sector patch for scripts, on a partition named by the partition
// list of Varek's configuration block or on a boot sector file.
#include <string>

#include "disk/disks.h"
#include "disk/disks_command.h"
#include "install/patch.h"
#include "install/patch_command.h"

namespace install {

namespace {

// An empty string means the arguments are accepted. The comparison refuses both cases at once:
// neither source given, and both given.
std::string check_patch(const cli::Args& args) {
    const bool partition = args.has("--partition"), file = args.has("--file");
    if (partition == file) return "one of --partition N and --file FILE is needed";
    if (!args.has("--type")) return "--type dos|nt is needed";
    return {};
}

int run_patch_command(cli::Invocation& call) {
    PatchRequest request;
    request.type = call.args.text("--type") == "nt" ? 1 : 0;
    // The dialog's OK is the user's go-ahead; here a question takes its place (--yes
    // answers it).
    request.confirm = true;
    // No question about the geometry here: --fix-geometry says what to do.
    request.fixGeometry = call.args.has("--fix-geometry") ? 1 : 0;
    const std::string file = call.args.text("--file");
    if (!file.empty()) {
        request.fileName = file.c_str();
        call.about(file);
        // A file is compared with a disk's geometry only when the command names one.
        request.compareGeometry = call.args.has("--fix-geometry") || call.args.has("--index");
        if (request.compareGeometry && (request.disk = disk::chosen_disk(call)) < 0) return cli::kExitFailed;
    } else {
        request.source = uint32_t(call.args.number("--partition"));
        if ((request.disk = disk::chosen_disk(call)) < 0) return cli::kExitFailed;
    }
    const int r = run_patch(call.user, request);
    if (r == kPatchBadSource)
        return call.fail("Varek's partition list has no partition %u on this disk", unsigned(request.source));
    if (r == kPatchReadError) return call.fail("the boot sector of partition %u could not be read", unsigned(request.source));
    return r == kPatched ? cli::kExitOk : cli::kExitFailed;
}

const cli::Option patch_options[] = {
    {"--partition", cli::OptionKind::kNumber, "N", "the partition: its index in Varek's partition list", 0, 35},
    {"--file", cli::OptionKind::kPath, "FILE", "a boot sector file instead (its first 512 bytes)"},
    {"--type", cli::OptionKind::kChoice, "dos|nt", "the patch: DOS system files, or the NT loader"},
    {"--fix-geometry", cli::OptionKind::kFlag, nullptr,
     "put the BIOS's heads and sectors per track of the disk into the sector when its BPB names others"},
    cli::kYesOption,
    cli::kIndexOption,
    cli::kEndOfOptions,
};

}  // namespace

const cli::Command patch_command = {
    .name = "patch",
    .run = run_patch_command,
    .summary = "give a partition's boot sector (or a boot sector file) a boot program of setup's",
    .options = patch_options,
    .flags = cli::kChangesThings,
    .details =
        "dos: a FAT12/16 boot sector that starts two DOS system files named in it. nt: a FAT\n"
        "boot sector that starts NTLDR; bootsect.dat (the $LDR$ loader) is written beside setup.\n"
        "The sector's BPB stays; a sector patched once is left alone. A BPB geometry that is not\n"
        "the BIOS's is reported; --fix-geometry puts the BIOS's in (for a file: that of the disk\n"
        "of --index). The DOS program reads by LBA where the BIOS has the extended read.\n",
    .check = check_patch,
};

}  // namespace install
