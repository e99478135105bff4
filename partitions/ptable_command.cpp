#include "partitions/ptable_command.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "partitions/extent.h"
#include "partitions/ptypes.h"
#include "shell/json.h"

namespace partitions {

namespace {

int run(shell::Invocation& call) {
    const bool json = call.args.has("--json");
    const int index = call.chosen_disk();
    if (index < 0) return shell::kExitFailed;
    EXTENT_CONFIG layout;
    int32_t kind = layout.load(index);
    if (!layout.disk) return call.fail("there is no such disk");
    if (kind < 0) return call.fail("the first sectors cannot be read (%d)", int(kind));
    for (int u = 0; u < kMaxUnits; ++u)
        if (layout.chainEnds[u] != kChainEnd)
            call.note("note: the chain of unit %c stopped: %s", unit_char(u), chain_end_text(layout.chainEnds[u]));

    const int32_t n = layout.countExtents();
    shell::JsonWriter out;
    if (json) out.begin_array();
    else {
        printf("disk %d: %s, %u/%u/%u, %llu sectors\n", index,
               kind >= 2 ? "partition list of the configuration block" : "master boot record",
               layout.disk->cylinders, layout.disk->heads, layout.disk->sectorsPerTrack,
               (unsigned long long)layout.disk->totalSectors());
        printf("%-6s %-4s %10s %10s %10s  %-4s %-18s %s\n", "id", "name", "first", "last", "MiB",
               "type", "type name", "mbr");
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
            out.end_object();
        } else {
            char slot[12] = "-";
            if (e->mbrSlot >= 0) snprintf(slot, sizeof slot, "%d", e->mbrSlot);
            printf("%-6d %-4s %10u %10u %10.1f  0x%02X %-18s %s\n", e->id, label, e->first, e->last,
                   mib, unsigned(e->type), name ? name : "-", slot);
        }
    }
    if (json) out.end_array();
    return fflush(stdout) == 0 ? shell::kExitOk : call.fail("cannot write the table");
}

const shell::Option options[] = {
    {"--json", shell::OptionKind::kFlag, nullptr, "the layout as JSON"},
    shell::kIndexOption,
    shell::kEndOfOptions,
};

}  // namespace

const shell::Command ptable_command = {
    .name = "ptable",
    .run = run,
    .summary = "the partition layout of a disk",
    .options = options,
    .details = "Units and their logical partitions in the order the partition editor shows them.\n",
};

}  // namespace partitions
