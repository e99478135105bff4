#include "partitions/ptable_command.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "disk/boot_chs.h"
#include "disk/disks_command.h"
#include "disk/records.h"
#include "partitions/disk_layout.h"
#include "partitions/extent.h"
#include "partitions/ptypes.h"
#include "config/catalog.h"
#include "config/json.h"

namespace partitions {

void print_layout(const config::Catalogues& texts, EXTENT_CONFIG& layout, int32_t kind, int index,
                  const std::string& device, bool json) {
    const int32_t n = layout.countExtents();
    cli::JsonWriter out;
    if (json) {
        // The disk as partitioning tools describe it: a DOS table, its disk id, in sectors.
        uint8_t mbr[512] = {};
        char id[16] = "";
        if (disk::disk_read(layout.disk, 0, 1, mbr) == 0 && disk::has_boot_signature(mbr))
            snprintf(id, sizeof id, "0x%08x", unsigned(disk::load32(mbr + disk::kDiskIdOffset)));
        out.begin_object().key("partitiontable").begin_object();
        out.field("label", "dos");
        if (id[0]) out.field("id", id);
        else out.null_field("id");
        out.field("device", device).field("index", index).field("unit", "sectors");
        out.field("sectorsize", 512).field("sectors", (unsigned long long)layout.disk->totalSectors());
        out.field("list", kind >= 2 ? "configuration block" : "mbr");
        out.key("partitions").begin_array_lines();
    } else {
        printf("%s\n", cli::keyed(texts, "CLI.pt.head", "disk %d: %s, %u/%u/%u, %llu sectors", index,
                                  kind >= 2 ? cli::keyed(texts, "CLI.pt.list", "partition list of the configuration block")
                                            : cli::keyed(texts, "CLI.pt.mbr", "master boot record"),
                                  unsigned(layout.disk->cylinders), unsigned(layout.disk->heads),
                                  unsigned(layout.disk->sectorsPerTrack),
                                  (unsigned long long)layout.disk->totalSectors()).c_str());
        printf("%-6s %-4s %10s %10s %10s  %-4s %-18s %-5s %s\n", "id", "name", "first", "last", "MiB",
               "type", "type name", "mbr", "from");
    }
    for (int32_t i = 0; i < n; ++i) {
        EXTENT* e = layout.extentAt(i);
        char label[8];
        partition_label(e->id, e->isLogical(), label);
        const char* name = type_name(e->type);
        double mib = (double(e->last) - double(e->first) + 1) / 2048.0;
        if (json) {
            out.begin_object().field("id", e->id).field("name", label).field("first", e->first);
            out.field("last", e->last).field("type", int(e->type));
            if (name) out.field("type_name", name);
            else out.null_field("type_name");
            if (e->mbrSlot >= 0) out.field("mbr_slot", int(e->mbrSlot));
            else out.null_field("mbr_slot");
            out.field("logical", e->isLogical());
            if (e->parent) out.field("parent", e->parent->id);
            else out.null_field("parent");
            out.field("active", e->mbrSlot >= 0 && e->mbrSlot == layout.activeSlot);
            out.field("source", layout.sourceOf(e));
            // Whether Varek's list holds the unit: only a disk with a list has an answer.
            if (kind >= 2 && !e->isLogical()) out.field("listed", !e->notListed());
            else out.null_field("listed");
            if (const EXTENT_CONFIG::Conflict* c = layout.openConflict(e->id)) {
                char other[8] = "-";
                if (EXTENT* o = layout.findId(c->other)) partition_label(o->id, false, other);
                out.field("conflict", other);
            } else {
                out.null_field("conflict");
            }
            out.end_object();
        } else {
            char slot[16] = "-";
            if (e->mbrSlot >= 0)
                snprintf(slot, sizeof slot, "%d%s", e->mbrSlot, e->mbrSlot == layout.activeSlot ? " *" : "");
            char from[160];
            snprintf(from, sizeof from, "%s", layout.sourceOf(e));
            if (const EXTENT_CONFIG::Conflict* c = layout.openConflict(e->id)) {
                char other[8] = "?";
                if (EXTENT* o = layout.findId(c->other)) partition_label(o->id, false, other);
                snprintf(from, sizeof from, "%s; %s", layout.sourceOf(e),
                         cli::keyed(texts, "CLI.pt.conflict", "CONFLICT: lies on %s of the MBR", other).c_str());
            }
            printf("%-6d %-4s %10u %10u %10.1f  0x%02X %-18s %-5s %s\n", e->id, label, e->first, e->last,
                   mib, unsigned(e->type), name ? name : "-", slot, from);
        }
    }
    if (json) out.end_array().end_object().end_object();
}

namespace {

// Why a chain stopped, in the catalogue's words where it has them.
std::string chain_reason(const config::Catalogues& texts, int32_t why) {
    const char* key = why == kChainReadFailed    ? "CLI.chain.unread"
                      : why == kChainNoSignature ? "CLI.chain.nosig"
                      : why == kChainLoop        ? "CLI.chain.loop"
                      : why == kChainOutside     ? "CLI.chain.outside"
                      : why == kChainTooLong     ? "CLI.chain.long"
                      : why == kChainBadEntry    ? "CLI.chain.beyond"
                                                 : nullptr;
    return catalog_text(texts, key, chain_end_text(why));
}


// The MBR's entries and the chains behind them, as they are on the disk.
int print_mbr(cli::Invocation& call, const disk::DiskHandle& disk, bool json) {
    const disk::DiskInfo* d = disk.info();
    uint8_t mbr[512];
    if (disk.read(0, 1, mbr) != 0) return call.fail_key("CLI.nosector0", "sector 0 cannot be read");
    const bool signed0 = disk::has_boot_signature(mbr);
    cli::JsonWriter out;
    auto row = [&](const char* where, uint32_t sector, int slot, const disk::PartitionEntry& e, uint64_t absolute) {
        const disk::ChsAddress a = disk::unpack_chs(e.firstChs), b = disk::unpack_chs(e.lastChs);
        if (json) {
            out.begin_object().field("table", where).field("sector", sector).field("slot", slot);
            out.field("boot", e.boot == disk::kBootActive).field("type", int(e.type));
            out.field("start", e.start.get()).field("count", e.count.get());
            out.field("first_sector", (unsigned long long)absolute);
            out.key("chs_first").begin_array().value(a.cylinder).value(a.head).value(a.sector).end_array();
            out.key("chs_last").begin_array().value(b.cylinder).value(b.head).value(b.sector).end_array();
            out.end_object();
        } else {
            printf("%-4s %10u %4d  %-4s 0x%02X %10u %10u %12llu  %4u/%3u/%2u  %4u/%3u/%2u\n", where, sector, slot,
                   e.boot == disk::kBootActive ? "*" : (e.boot ? "?" : ""), e.type, e.start.get(), e.count.get(),
                   (unsigned long long)absolute, a.cylinder, a.head, a.sector, b.cylinder, b.head, b.sector);
        }
    };
    if (json) out.begin_array();
    else {
        printf("%s\n", (signed0 ? cli::keyed(call.user.catalogues(), "CLI.pt.signed", "disk %d: sector 0 with the boot signature", disk.index())
                                 : cli::keyed(call.user.catalogues(), "CLI.pt.unsigned", "disk %d: sector 0 without the boot signature",
                                              disk.index())).c_str());
        printf("%-4s %10s %4s  %-4s %-4s %10s %10s %12s  %-11s  %s\n", "in", "sector", "slot", "boot", "type",
               "start", "count", "first", "CHS first", "CHS last");
    }
    if (signed0)
        for (int slot = 0; slot < 4; ++slot) {
            const disk::PartitionEntry e = disk::table_entry(mbr, slot);
            if (e.empty() && e.type == 0) continue;
            row("mbr", 0, slot, e, e.start.get());
            if (!is_extended_type(e.type) || e.empty()) continue;
            // Follow the chain, bounded like the loader.
            const uint32_t base = e.start.get();
            uint32_t ebr = base;
            uint8_t sector[512];
            for (int n = 0; n < kMaxLogical; ++n) {
                if (ebr >= d->totalSectors() || disk.read(ebr, 1, sector) != 0 ||
                    !disk::has_boot_signature(sector))
                    break;
                const disk::PartitionEntry l = disk::table_entry(sector, 0);
                const disk::PartitionEntry link = disk::table_entry(sector, 1);
                row("ebr", ebr, 0, l, uint64_t(ebr) + l.start.get());
                if (link.start.get() == 0) break;
                row("ebr", ebr, 1, link, uint64_t(base) + link.start.get());
                const uint64_t next = uint64_t(base) + link.start.get();
                if (next > 0xFFFFFFFFu || next == ebr) break;
                ebr = uint32_t(next);
            }
        }
    if (json) out.end_array();
    if (const disk::ChsMismatch m = disk::active_chs_mismatch(d, mbr); m.slot >= 0)
        call.note_keys("CLI.chsoff",
                       "note: the active entry %d starts at sector %u, but its CHS start (cylinder %u, head %u, sector "
                       "%u) is not that sector with this BIOS's %u heads and %u sectors per track",
                       "CLI.noext13", "without disk extensions a boot program will not start it", m.slot, m.start,
                       m.chs.cylinder, m.chs.head, m.chs.sector, unsigned(d->heads), unsigned(d->sectorsPerTrack));
    return fflush(stdout) == 0 ? cli::kExitOk : call.fail_key("CLI.notable", "cannot write the table");
}

int run(LayoutTask& task) {
    cli::Invocation& call = task.call;
    const bool json = task.json;
    const int index = task.disk.index();
    if (task.args.has("--mbr")) return print_mbr(call, task.disk, json);
    if (!task.load(Unreadable::kFirstSectors)) return cli::kExitFailed;  // only read: no lock
    EXTENT_CONFIG& layout = task.held.layout;
    const int32_t kind = task.held.kind;
    for (int u = 0; u < kMaxUnits; ++u)
        if (layout.chainEnds[u] != kChainEnd)
            call.note_key("CLI.chain", "note: the chain of unit %c stopped: %s", unit_char(u),
                          chain_reason(call.user.catalogues(), layout.chainEnds[u]).c_str());
    if (kind >= 2 && !json)
        call.note_keys("CLI.ownlist", "note: this is the configuration block's list with the MBR's other entries",
                       "CLI.mbrown", "setup ptable --mbr shows the MBR's own entries");
    for (const EXTENT_CONFIG::Conflict& c : layout.conflicts)
        if (layout.openConflict(c.listed)) {
            char a[8], b[8] = "?";
            partition_label(c.listed, false, a);
            if (EXTENT* o = layout.findId(c.other)) partition_label(o->id, false, b);
            call.note_keys("CLI.overlap", "note: partition %s of Varek's list lies on partition %s of the MBR",
                           "CLI.nosaveuntil", "nothing is saved on this disk until one of them is deleted", a, b);
        }
    print_layout(call.user.catalogues(), layout, kind, index, call.disk_name(index), json);
    return fflush(stdout) == 0 ? cli::kExitOk : call.fail_key("CLI.notable", "cannot write the table");
}

constexpr cli::Option own[] = {
    {"--json", cli::OptionKind::kFlag, nullptr, "the layout as JSON"},
    {"--mbr", cli::OptionKind::kFlag, nullptr, "the MBR's and EBRs' entries as they are on the disk"},
};
constexpr auto options = install::disk_options<0>(own);
constexpr LayoutCommand on_layout{.work = run};

}  // namespace

const cli::Command ptable_command = {
    .name = "ptable",
    .run = install::on_disk<on_layout>,
    .summary = "the partition layout of a disk",
    .options = options.data(),
    .details = "Units and their logical partitions in the order the partition editor shows them.\n"
               "On a disk with a configuration block this is the block's list together with the\n"
               "MBR's entries it does not hold (from: \"mbr, not in Varek's list\"); --mbr shows\n"
               "the entries of the MBR and of the EBR chains as they are on the disk.\n",
};

}  // namespace partitions
