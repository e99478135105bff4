#pragma once
// Whether a standard boot program can start the active partition. Varek's boot programs
// read a partition's first sector by its LBA start through the BIOS's extended read;
// only a BIOS without the extensions makes them read by the CHS start, and a CHS start
// that is not the LBA start under the disk's geometry (tables made for another
// geometry, or past the reach of CHS) then reads the wrong sector.
#include <stdint.h>

#include "disk/disks.h"
#include "disk/records.h"

namespace disk {

struct ChsMismatch {
    int slot = -1;          // the active entry; -1 when it starts fine or there is none
    uint32_t start = 0;     // its LBA start
    ChsAddress chs{};       // its CHS start as the entry holds it
    uint32_t chsSector = 0; // the sector that CHS start names under the geometry
};

inline ChsMismatch active_chs_mismatch(const DiskInfo* d, const uint8_t* sector0) {
    ChsMismatch m;
    if (!d || !has_boot_signature(sector0) || d->heads == 0 || d->sectorsPerTrack == 0) return m;
    if (d->flags & kExtended) return m;
    for (int slot = 0; slot < kTableEntries; ++slot) {
        const PartitionEntry e = table_entry(sector0, slot);
        if (!(e.boot & kBootActive)) continue;
        const ChsAddress a = unpack_chs(e.firstChs);
        const uint64_t named =
            a.sector == 0 ? 0 : (uint64_t(a.cylinder) * d->heads + a.head) * d->sectorsPerTrack + a.sector - 1;
        if (a.sector != 0 && a.head < d->heads && a.sector <= d->sectorsPerTrack && named == e.start.get())
            return m;
        m.slot = slot;
        m.start = e.start.get();
        m.chs = a;
        m.chsSector = named > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(named);
        return m;
    }
    return m;
}

// The start sector of the first logical partition marked active in its extended boot
// record, or 0 when there is none. The standard boot programs look at the four entries
// of sector 0 only, so such a partition is never started by them.
inline uint32_t active_logical_start(const DiskInfo* d, const uint8_t* sector0) {
    if (!d || !has_boot_signature(sector0)) return 0;
    uint32_t base = 0;
    for (int slot = 0; slot < kTableEntries && !base; ++slot) {
        const PartitionEntry e = table_entry(sector0, slot);
        if (e.type == 0x05 || e.type == 0x0F || e.type == 0x85) base = e.start.get();
    }
    uint8_t sector[512];
    uint32_t ebr = base;
    // A chain is at most as long as the logical partitions a layout holds; a loop ends it.
    for (int n = 0; base && n < 64; ++n) {
        if (ebr >= d->totalSectors() || disk_read(d, ebr, 1, sector) != 0 || !has_boot_signature(sector)) return 0;
        const PartitionEntry l = table_entry(sector, 0);
        if ((l.boot & kBootActive) && l.type != 0 && l.start.get() != 0) {
            const uint64_t at = uint64_t(ebr) + l.start.get();
            return at > 0xFFFFFFFFu ? 0 : uint32_t(at);
        }
        const PartitionEntry link = table_entry(sector, 1);
        const uint64_t next = uint64_t(base) + link.start.get();
        if (link.start.get() == 0 || next > 0xFFFFFFFFu || next == ebr) return 0;
        ebr = uint32_t(next);
    }
    return 0;
}

}  // namespace disk
