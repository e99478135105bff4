#include "partitions/ptable_command.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "partitions/extent.h"
#include "partitions/ptypes.h"

namespace partitions {

namespace {

bool parse_index(const char* text, int* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end || v < 0 || v > 7) return false;
    *out = int(v);
    return true;
}

// Late logical partitions are named with characters above 0x7F; JSON wants them escaped.
void json_label(const char* label, char* out, size_t size) {
    size_t n = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(label); *c && n + 7 < size; ++c) {
        if (*c < 0x80) out[n++] = char(*c);
        else n += size_t(snprintf(out + n, size - n, "\\u%04x", unsigned(*c)));
    }
    out[n] = 0;
}

}  // namespace

int ptable_command(int argc, char** argv) {
    bool json = false;
    int index = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (strcmp(argv[i], "--index") == 0 && i + 1 < argc) {
            if (!parse_index(argv[++i], &index)) {
                fprintf(stderr, "setup ptable: --index wants a disk number from 0 to 7, not '%s'\n", argv[i]);
                return 2;
            }
        } else {
            fprintf(stderr, "setup ptable: unknown option '%s'\nusage: setup ptable [--json] [--index N]\n",
                    argv[i]);
            return 2;
        }
    }
    EXTENT_CONFIG layout;
    int32_t kind = layout.load(index);
    if (!layout.disk) {
        fprintf(stderr, "setup ptable: there is no disk %d\n", index);
        return 1;
    }
    if (kind < 0) {
        fprintf(stderr, "setup ptable: disk %d: the first sectors cannot be read (%d)\n", index, kind);
        return 1;
    }
    for (int u = 0; u < kMaxUnits; ++u)
        if (layout.chainEnds[u] != kChainEnd)
            fprintf(stderr, "setup ptable: note: the chain of unit %c stopped: %s\n", unit_char(u),
                    chain_end_text(layout.chainEnds[u]));

    const int32_t n = layout.countExtents();
    if (json) printf("[");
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
            char escaped[48];
            json_label(label, escaped, sizeof escaped);
            printf("%s\n  {\"id\": %d, \"name\": \"%s\", \"first\": %u, \"last\": %u, \"type\": %d, ",
                   i ? "," : "", e->id, escaped, e->first, e->last, e->type);
            if (name) printf("\"type_name\": \"%s\", ", name);
            else printf("\"type_name\": null, ");
            if (e->mbrSlot >= 0) printf("\"mbr_slot\": %d, ", e->mbrSlot);
            else printf("\"mbr_slot\": null, ");
            printf("\"logical\": %s, ", e->isLogical() ? "true" : "false");
            if (e->parent) printf("\"parent\": %d}", e->parent->id);
            else printf("\"parent\": null}");
        } else {
            char slot[12] = "-";
            if (e->mbrSlot >= 0) snprintf(slot, sizeof slot, "%d", e->mbrSlot);
            printf("%-6d %-4s %10u %10u %10.1f  0x%02X %-18s %s\n", e->id, label, e->first, e->last,
                   mib, unsigned(e->type), name ? name : "-", slot);
        }
    }
    if (json) printf("%s]\n", n ? "\n" : "");
    return 0;
}

}  // namespace partitions
