#pragma once
// Whether a standard boot program can start the active partition: it reads the
// partition's first sector by its CHS start unless the type asks for the extended read
// (0x0C, 0x0E) and the BIOS has it. A CHS start that is not the LBA start under the
// disk's geometry (tables made for another geometry) reads the wrong sector.
#include <stdint.h>

#include "disk/disks.h"
#include "disk/records.h"

namespace disk {

struct ChsMismatch {
    int slot = -1;          // the active entry; -1 when it starts fine or there is none
    uint32_t start = 0;     // its LBA start
    uint32_t chsSector = 0; // the sector its CHS start names under the geometry
};

inline ChsMismatch active_chs_mismatch(const DiskInfo* d, const uint8_t* sector0) {
    ChsMismatch m;
    if (!d || !has_boot_signature(sector0) || d->heads == 0 || d->sectorsPerTrack == 0) return m;
    for (int slot = 0; slot < kTableEntries; ++slot) {
        const PartitionEntry e = table_entry(sector0, slot);
        if (!(e.boot & kBootActive)) continue;
        if ((e.type == 0x0C || e.type == 0x0E) && (d->flags & kExtended)) return m;
        const ChsAddress a = unpack_chs(e.firstChs);
        const uint64_t named =
            a.sector == 0 ? 0 : (uint64_t(a.cylinder) * d->heads + a.head) * d->sectorsPerTrack + a.sector - 1;
        if (a.sector != 0 && a.head < d->heads && a.sector <= d->sectorsPerTrack && named == e.start.get())
            return m;
        m.slot = slot;
        m.start = e.start.get();
        m.chsSector = named > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(named);
        return m;
    }
    return m;
}

}  // namespace disk
