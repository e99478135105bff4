#include "disk/disks_command.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "disk/disks.h"
#include "disk/identity.h"
#include "config/json.h"
#include "config/user_port.h"

namespace disk {

namespace {

int run(cli::Invocation& call) {
    const bool json = call.args.has("--json");
    DiskTable& table = call.disks();
    if (table.enumerate() < 0) return call.fail_key("CLI.nomem", "no conventional memory for the disk table");
    const FloppyGeometry fd = table.floppy();
    if (json) {
        cli::JsonWriter out;
        out.begin_array();
        auto text = [&](const char* key, const DiskInfo* d, int kind) {
            if (d->flags & kHasIdentify) out.field(key, ident_text(d, kind));
            else out.null_field(key);
        };
        for (int i = 0; i < table.count(); ++i) {
            const DiskInfo* d = table.at(i);
            if (!d) continue;
            out.begin_object().field("index", i).field("bios", unsigned(d->drive));
            out.field("cylinders", d->cylinders).field("heads", d->heads);
            out.field("sectors", d->sectorsPerTrack).field("total", d->totalSectors());
            out.field("edd", bool(d->flags & kExtended));
            text("model", d, kIdentModel);
            text("serial", d, kIdentSerial);
            text("firmware", d, kIdentFirmware);
            const DiskIdentity id = disk_identity(table, d);
            out.field("identity", identity_key(id));
            if (id.inFile) {
                if (id.file.empty()) out.null_field("file");
                else out.field("file", id.file);
                out.field("file_device", id.device).field("file_inode", id.inode);
            } else {
                out.null_field("file").null_field("file_device").null_field("file_inode");
            }
            out.end_object();
        }
        if (fd.present) {
            out.begin_object().null_field("index").field("bios", 0);
            out.field("cylinders", fd.cylinders).field("heads", fd.heads).field("sectors", fd.sectors);
            out.field("total", uint64_t(fd.cylinders) * fd.heads * fd.sectors).field("edd", false);
            out.null_field("model").null_field("serial").null_field("firmware").end_object();
        }
        out.end_array();
        return out.ok() ? cli::kExitOk : call.fail_key("CLI.notable", "cannot write the table");
    }
    std::printf("%-5s %-4s %9s %5s %7s %10s %8s %-3s  %-40s  %-20s  %s\n", "index", "bios",
                "cylinders", "heads", "sectors", "total", "MiB", "edd", "model", "serial",
                "firmware");
    for (int i = 0; i < table.count(); ++i) {
        const DiskInfo* d = table.at(i);
        if (!d) {
            std::printf("%-5d %02Xh  %s\n", i, 0x80 + i, cli::keyed(call.user.catalogues(), "CLI.dk.noparams", "(no drive parameters)").c_str());
            continue;
        }
        const bool id = d->flags & kHasIdentify;
        std::printf("%-5d %02Xh  %9" PRIu32 " %5" PRIu32 " %7" PRIu32 " %10" PRIu64 " %8" PRIu64
                    " %-3s  %-40s  %-20s  %s\n",
                    i, unsigned(d->drive), d->cylinders, d->heads, d->sectorsPerTrack,
                    d->totalSectors(), d->totalSectors() / 2048,
                    (d->flags & kExtended) ? "yes" : "no",
                    id ? printable_text(ident_text(d, kIdentModel)).c_str() : "-",
                    id ? printable_text(ident_text(d, kIdentSerial)).c_str() : "-",
                    id ? printable_text(ident_text(d, kIdentFirmware)).c_str() : "-");
        // What copies and saves made for this disk are matched against.
        const DiskIdentity identity = disk_identity(table, d);
        std::printf("      %s\n", cli::keyed(call.user.catalogues(), "CLI.dk.identity", "identity %s: %s", identity_key(identity),
                                              identity_text(call.user.catalogues(), identity)).c_str());
    }
    if (fd.present) {
        uint64_t total = uint64_t(fd.cylinders) * fd.heads * fd.sectors;
        std::printf("A:    00h  %9" PRIu32 " %5" PRIu32 " %7" PRIu32 " %10" PRIu64 " %8.2f %-3s  %s\n",
                    fd.cylinders, fd.heads, fd.sectors, total, double(total) / 2048.0, "no",
                    "diskette");
    } else {
        std::printf("A:    %s\n", cli::keyed(call.user.catalogues(), "CLI.dk.nofloppy", "no diskette drive").c_str());
    }
    return std::fflush(stdout) == 0 ? cli::kExitOk : call.fail_key("CLI.notable", "cannot write the table");
}

const cli::Option options[] = {
    {"--json", cli::OptionKind::kFlag, nullptr, "the table as JSON"},
    cli::kEndOfOptions,
};

}  // namespace

const cli::Command disks_command = {
    .name = "disks",
    .run = run,
    .summary = "the disk table (BIOS disks 80h to 87h) and the diskette",
    .options = options,
    .details =
    "The columns: index, BIOS number, geometry, total sectors, size in MiB, whether the BIOS\n"
    "extended services work, and the model, serial number and firmware the disk reports\n"
    "(for an image: VIRTUAL DISK and its file name). Below each disk its identity, which the\n"
    "track copies, undo saves, move journals and settings backups made for it carry: a\n"
    "drive's model, serial number and size; an image's (or a loop device's backing file's)\n"
    "file system device and inode and its size.\n"};

DiskHandle chosen_disk(cli::Invocation& call) {
    const int index = int(call.args.number("--index", 0));
    call.about_disk(index);
    DiskHandle disk(call.disks(), index);
    if (!disk) call.fail_key("CLI.nodisk", "there is no such disk");
    return disk;
}

}  // namespace disk
