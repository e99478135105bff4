#include "partitions/extent.h"

#include <new>
#include <vector>
#include <string.h>

#include "disk/ordered_writer.h"
#include "disk/records.h"
#include "install/install_state.h"
#include "partitions/ptypes.h"

namespace partitions {

namespace {

using disk::load32;

bool signed_sector(const uint8_t* s) { return disk::has_boot_signature(s); }

// last = first + count - 1, kept inside the 32-bit sector range.
uint32_t last_of(uint32_t first, uint32_t count) {
    uint64_t last = uint64_t(first) + count - 1;
    return last > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(last);
}

void link_before(EXTENT* where, EXTENT* e) {
    e->next = where;
    e->prev = where->prev;
    where->prev->next = e;
    where->prev = e;
}

void unlink(EXTENT* e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->prev = e->next = e;
}

template <class F>
void for_each(EXTENT* head, F&& f) {
    if (!head) return;
    EXTENT* e = head;
    do {
        EXTENT* next = e->next;
        f(e);
        e = next;
    } while (e != head);
}

}  // namespace

EXTENT::EXTENT()
    : prev(this), next(this), first(0), last(0), id(0), type(0), flags(0), mbrSlot(-1),
      children(nullptr), parent(nullptr) {}

EXTENT::~EXTENT() {
    EXTENT* head = children;
    children = nullptr;
    if (!head) return;
    EXTENT* e = head;
    do {
        EXTENT* next = e->next;
        delete e;
        e = next;
    } while (e != head);
}

const char* chain_end_text(int32_t why) {
    switch (why) {
    case kChainEnd: return "end of chain";
    case kChainReadFailed: return "extended boot record unreadable";
    case kChainNoSignature: return "extended boot record without signature";
    case kChainLoop: return "link back to an extended boot record already read";
    case kChainOutside: return "link outside the disk or the extended partition";
    case kChainTooLong: return "99 logical partitions read";
    case kChainBadEntry: return "logical partition beyond the sector range";
    default: return "?";
    }
}

EXTENT_CONFIG::EXTENT_CONFIG() : units(nullptr), disk(nullptr), flags(0) {
    for (int32_t& c : chainEnds) c = kChainEnd;
}

EXTENT_CONFIG::~EXTENT_CONFIG() { clear(); }

void EXTENT_CONFIG::clear() {
    EXTENT* head = units;
    units = nullptr;
    for_each(head, [](EXTENT* e) { delete e; });
}

EXTENT* EXTENT_CONFIG::insertCopy(EXTENT** head, const EXTENT& extent) {
    EXTENT* copy = new (std::nothrow) EXTENT(extent);
    if (!copy) return nullptr;
    copy->prev = copy->next = copy;
    if (!*head) {
        *head = copy;
        return copy;
    }
    EXTENT* e = *head;
    do {
        if (e->id > copy->id) break;
        e = e->next;
    } while (e != *head);
    link_before(e, copy);
    if (e == *head && (*head)->id > copy->id) *head = copy;
    return copy;
}

void EXTENT_CONFIG::remove(EXTENT** head, EXTENT* extent) {
    if (*head == extent) *head = extent->next == extent ? nullptr : extent->next;
    unlink(extent);
    delete extent;
}

EXTENT* EXTENT_CONFIG::findId(int32_t id) {
    EXTENT* found = nullptr;
    for_each(units, [&](EXTENT* u) {
        if (found) return;
        if (u->id == id) found = u;
        for_each(u->children, [&](EXTENT* c) {
            if (!found && c->id == id) found = c;
        });
    });
    return found;
}

void EXTENT_CONFIG::readChain(EXTENT* ext) {
    ext->flags |= kExtentExtended;
    const uint64_t total = disk->totalSectors();
    uint32_t visited[kMaxLogical];
    int reads = 0;
    int n = 1;
    uint32_t ebr = ext->first;
    uint8_t sector[512];
    int32_t why = kChainEnd;
    for (;;) {
        if (ebr >= total) {
            why = kChainOutside;
            break;
        }
        if (disk::disk_read(disk, ebr, 1, sector) != 0) {
            why = kChainReadFailed;
            break;
        }
        if (!signed_sector(sector)) {
            why = kChainNoSignature;
            break;
        }
        visited[reads++] = ebr;
        const disk::PartitionEntry e1 = disk::table_entry(sector, 0);
        const disk::PartitionEntry e2 = disk::table_entry(sector, 1);
        uint32_t count = e1.count.get();
        // An EBR whose first entry is empty (its logical partition was deleted) still
        // links to the rest of the chain.
        if (count != 0) {
            uint64_t first = uint64_t(ebr) + e1.start.get();
            if (first + count - 1 > 0xFFFFFFFFu) {
                why = kChainBadEntry;
                break;
            }
            EXTENT logical;
            logical.first = uint32_t(first);
            logical.last = uint32_t(first + count - 1);
            logical.type = e1.type;
            logical.flags = kExtentLogical;
            logical.id = ext->id + n;
            logical.parent = ext;
            if (!insertCopy(&ext->children, logical)) break;
            ++n;
        }
        uint32_t link = e2.start.get();
        if (link == 0) break;
        if (n > kMaxLogical || reads >= kMaxLogical) {
            why = kChainTooLong;
            break;
        }
        uint64_t next = uint64_t(ext->first) + link;
        if (next > ext->last || next >= total) {
            why = kChainOutside;
            break;
        }
        bool seen = false;
        for (int i = 0; i < reads; ++i) seen = seen || visited[i] == next;
        if (seen) {
            why = kChainLoop;
            break;
        }
        ebr = uint32_t(next);
    }
    int unit = ext->id / 100;
    if (unit >= 0 && unit < kMaxUnits) chainEnds[unit] = why;
}

int32_t EXTENT_CONFIG::load(int32_t diskIndex) {
    clear();
    for (int32_t& c : chainEnds) c = kChainEnd;
    loadedSlots = 0;
    foreignSlots = 0;
    activeSlot = -1;
    disk = disk::disk_at(diskIndex);
    if (!disk) return -1;
    install::InstallState* state = new (std::nothrow) install::InstallState;
    if (!state) return -1;
    int32_t kind = install::read_install_state(diskIndex, state);
    if (kind < 0) {
        delete state;
        return kind;
    }
    const uint8_t* mbr = state->mbr;
    auto add_unit = [&](int unit, uint32_t first, uint32_t count, int32_t type, int32_t slot) {
        EXTENT e;
        e.first = first;
        e.last = last_of(first, count);
        e.type = type;
        e.id = unit * 100;
        e.mbrSlot = slot;
        EXTENT* u = insertCopy(&units, e);
        if (u && is_extended_type(type)) readChain(u);
    };
    if (kind < install::kKindBlockOnly) {
        // Without the signature sector 0 holds no partition table.
        if (signed_sector(mbr))
            for (int j = 0; j < 4; ++j) {
                const disk::PartitionEntry entry = disk::table_entry(mbr, j);
                if (!entry.empty()) add_unit(j, entry.start.get(), entry.count.get(), entry.type, j);
            }
    } else {
        bool slotTaken[4] = {false, false, false, false};
        for (int i = 0; i < install::kListUnits; ++i) {
            const install::PartitionItem& item = state->config.partitions[i];
            if (item.count == 0) continue;
            int32_t type = state->config.types[i];
            int32_t slot = -1;
            if (type != 0)
                for (int k = 0; k < 4 && slot < 0; ++k)
                    if (!slotTaken[k] && disk::table_entry(mbr, k).start.get() == item.start) slot = k;
            if (slot >= 0) slotTaken[slot] = true;
            add_unit(i, item.start, item.count, type, slot);
        }
    }
    if (signed_sector(mbr))
        for (int k = 0; k < 4; ++k)
            if (!disk::table_entry(mbr, k).empty()) foreignSlots |= uint8_t(1u << k);
    for_each(units, [&](EXTENT* u) {
        if (u->mbrSlot < 0 || u->mbrSlot > 3) return;
        foreignSlots &= uint8_t(~(1u << u->mbrSlot));
        loadedSlots |= uint8_t(1u << u->mbrSlot);
        if (activeSlot < 0 && disk::table_entry(mbr, u->mbrSlot).boot == disk::kBootActive)
            activeSlot = u->mbrSlot;
    });
    delete state;
    flags = kRedraw;
    return kind;
}

void EXTENT_CONFIG::fillEntry(uint8_t entry[16], uint32_t first, uint32_t last) {
    disk::PartitionEntry e = disk::load_record<disk::PartitionEntry>(entry);
    e.setChs(first, last, disk ? disk->heads : 0, disk ? disk->sectorsPerTrack : 0);
    disk::store_record(entry, e);
}

const char* save_refusal_key(int32_t why) {
    switch (why) {
    case kSaveEbrOnData: return "Prtn.refuse.ebr";
    case kSaveBlockOnData: return "Prtn.refuse.block";
    case kSaveOutside: return "Prtn.refuse.outside";
    case kSaveUnreadable: return "Prtn.refuse.read";
    case kSaveNoDisk: return "Prtn.refuse.read";
    default: return nullptr;
    }
}

namespace {

bool inside(uint64_t lba, const EXTENT* e) { return e->first <= lba && lba <= e->last; }

}  // namespace

int32_t EXTENT_CONFIG::checkSave(uint32_t spt, bool newBlock) {
    refusal = kSaveOk;
    refusalId = -1;
    auto refuse = [&](int32_t why, const EXTENT* e) {
        if (refusal == kSaveOk) {
            refusal = why;
            refusalId = e ? e->id : -1;
        }
    };
    // Whether a sector that the save writes holds data of a partition other than `own`.
    auto on_data = [&](uint64_t lba, const EXTENT* own) {
        bool hit = false;
        for_each(units, [&](EXTENT* u) {
            if (u != own && inside(lba, u)) hit = true;
            for_each(u->children, [&](EXTENT* c) {
                if (inside(lba, c)) hit = true;
            });
        });
        return hit;
    };
    for_each(units, [&](EXTENT* u) {
        if (newBlock && u->first <= 2 && u->last >= 1) refuse(kSaveBlockOnData, u);
        if (!u->isExtended()) return;
        if (!u->children) {
            if (on_data(u->first, u)) refuse(kSaveEbrOnData, u);
            return;
        }
        // Every logical partition inside its extended partition, after its first sector;
        // every EBR (the first at the extended partition's start, each later one a track
        // before its partition) inside the extended partition, on no partition's data, and
        // no two EBRs on one sector. The chain may run in any order.
        std::vector<uint64_t> ebrs;
        bool firstOne = true;
        for_each(u->children, [&](EXTENT* l) {
            if (l->last < l->first || l->first <= u->first || l->last > u->last) {
                refuse(kSaveOutside, l);
                return;
            }
            uint64_t ebr = firstOne ? u->first : uint64_t(l->first) - spt;
            firstOne = false;
            if (spt == 0 || ebr < u->first || l->first < spt) {
                refuse(kSaveEbrOnData, l);
                return;
            }
            for (uint64_t other : ebrs)
                if (other == ebr) refuse(kSaveEbrOnData, l);
            ebrs.push_back(ebr);
            if (on_data(ebr, u)) refuse(kSaveEbrOnData, l);
        });
    });
    return refusal == kSaveOk ? 0 : -3;
}

int32_t EXTENT_CONFIG::chainSectors(EXTENT* ext, std::vector<SectorImage>* out) {
    SectorImage image;
    image.lba = ext->first;
    image.count = 1;
    memset(image.bytes, 0, sizeof image.bytes);
    if (!ext->children) {
        out->push_back(image);
        return 0;
    }
    uint8_t* sector = image.bytes;
    disk::set_boot_signature(sector);
    const uint32_t spt = disk->sectorsPerTrack;
    EXTENT* l = ext->children;
    do {
        disk::clear_table(sector);
        disk::PartitionEntry e1{};
        e1.setChs(l->first, l->last, disk->heads, spt);
        e1.type = uint8_t(l->type);
        e1.start.set(l->first - image.lba);
        e1.count.set(l->last - l->first + 1);
        disk::set_table_entry(sector, 0, e1);
        uint32_t nextEbr = 0;
        EXTENT* m = l->next;
        if (m != ext->children) {
            nextEbr = m->first - spt;
            disk::PartitionEntry e2{};
            e2.setChs(nextEbr, m->last, disk->heads, spt);
            e2.type = uint8_t(ext->type);
            e2.start.set(nextEbr - ext->first);
            e2.count.set(m->last - nextEbr + 1);
            disk::set_table_entry(sector, 1, e2);
        }
        out->push_back(image);
        image.lba = nextEbr;
        l = m;
    } while (l != ext->children);
    return 0;
}

int32_t EXTENT_CONFIG::planSave(int32_t diskIndex, std::vector<SectorImage>* plan) {
    plan->clear();
    refusal = kSaveOk;
    refusalId = -1;
    disk::DiskInfo* d = disk::disk_at(diskIndex);
    if (!d) {
        refusal = kSaveNoDisk;
        return -1;
    }
    disk = d;
    install::InstallState* state = new (std::nothrow) install::InstallState;
    if (!state) return -1;
    int32_t kind = install::read_install_state(diskIndex, state);
    if (kind < 0) {
        delete state;
        refusal = kSaveUnreadable;
        return kind;
    }
    const bool newBlock = kind < install::kKindBlockOnly;
    // Nothing is planned for a layout that would put a sector over partition data.
    if (checkSave(d->sectorsPerTrack, newBlock) != 0) {
        delete state;
        return -3;
    }
    SectorImage mbr;
    mbr.lba = 0;
    mbr.count = 1;
    memcpy(mbr.bytes, state->mbr, 512);
    install::ConfigBlock block;
    uint32_t h = 0;
    if (newBlock) {
        install::fresh_config_block(&block);
        disk::clear_table(mbr.bytes);
    } else {
        block = state->config;
        h = uint32_t(state->track);
        // A unit deleted in this run takes its MBR entry with it; entries that no unit
        // carried when the layout was read stay as they are.
        for (int k = 0; k < 4; ++k)
            if (loadedSlots & (1u << k)) {
                bool carried = false;
                for_each(units, [&](EXTENT* u) { carried = carried || u->mbrSlot == k; });
                if (!carried) memset(mbr.bytes + disk::kTableOffset + sizeof(disk::PartitionEntry) * k, 0, sizeof(disk::PartitionEntry));
            }
    }
    delete state;

    std::vector<SectorImage> chains;
    for (int i = 0; i < kMaxUnits; ++i) {
        EXTENT* e = nullptr;
        for_each(units, [&](EXTENT* u) {
            if (!e && u->id == i * 100) e = u;
        });
        if (!e) {
            block.partitions[i] = {0, 0};
            block.types[i] = 0;
            continue;
        }
        block.partitions[i] = {e->first, e->last - e->first + 1};
        block.types[i] = uint8_t(e->type);
        if (e->mbrSlot >= 0 && e->mbrSlot <= 3) {
            disk::PartitionEntry entry{};
            entry.setChs(e->first, e->last, d->heads, d->sectorsPerTrack);
            entry.boot = e->mbrSlot == activeSlot ? disk::kBootActive : 0;
            entry.type = uint8_t(e->type);
            entry.start.set(e->first);
            entry.count.set(e->last - e->first + 1);
            disk::set_table_entry(mbr.bytes, e->mbrSlot, entry);
        }
        if (e->isExtended()) chainSectors(e, &chains);
    }
    // A table without its signature is no table to the BIOS or to any other program (a
    // disk that was empty until now has none).
    disk::set_boot_signature(mbr.bytes);
    // Chains first, then the block, sector 0 last: until it is written the disk still
    // starts the old way.
    *plan = chains;
    SectorImage blockImage;
    blockImage.lba = h * d->sectorsPerTrack + 1;
    blockImage.count = 2;
    static_assert(sizeof block == sizeof blockImage.bytes, "the block fills two sectors");
    memcpy(blockImage.bytes, &block, sizeof block);
    plan->push_back(blockImage);
    plan->push_back(mbr);
    return 0;
}

int32_t EXTENT_CONFIG::save(int32_t diskIndex, SaveJournal* journal) {
    std::vector<SectorImage> plan;
    int32_t planned = planSave(diskIndex, &plan);
    if (planned != 0) return planned;
    if (journal && journal->keep(disk, plan) != 0) {
        refusal = kSaveNoUndo;
        return -4;
    }
    // Stops at the first sector that did not take: what follows would point at it.
    std::vector<disk::PlannedWrite> writes;
    for (const SectorImage& s : plan) writes.push_back({s.lba, s.count, s.bytes});
    return disk::OrderedWriter(disk).run(writes);
}

int32_t EXTENT_CONFIG::extentAtCylinder(int32_t cylinder, EXTENT** found) {
    if (found) *found = nullptr;
    if (!disk || cylinder < 0 || uint32_t(cylinder) >= disk->cylinders) return -3;
    const uint64_t size = uint64_t(disk->heads) * disk->sectorsPerTrack;
    const uint64_t low = uint64_t(cylinder) * size;
    const uint64_t high = low + size - 1;
    auto meets = [&](const EXTENT* e) { return size && e->first <= high && e->last >= low; };

    EXTENT* taken = nullptr;
    int32_t result = -2;
    bool done = false;
    for_each(units, [&](EXTENT* u) {
        if (done || !meets(u)) return;
        if (!taken) {
            taken = u;
        } else if (taken->type == 0) {
            taken = u;
        } else if (u->type == 0) {
            done = true;
            return;
        } else {
            // Two partitions claim the cylinder: the shorter one is shown.
            if (u->last - u->first < taken->last - taken->first) taken = u;
            result = -1;
            done = true;
            return;
        }
        result = taken->id;
    });
    if (taken && result != -1 && taken->isExtended()) {
        EXTENT* logical = nullptr;
        for_each(taken->children, [&](EXTENT* c) {
            if (!logical && meets(c)) logical = c;
        });
        if (logical) {
            taken = logical;
            result = logical->id;
        }
    }
    if (found) *found = taken;
    return result;
}

int32_t EXTENT_CONFIG::freeMbrSlot() {
    for (int32_t k = 0; k < 4; ++k) {
        bool taken = (foreignSlots >> k) & 1;
        for_each(units, [&](EXTENT* u) { taken = taken || u->mbrSlot == k; });
        if (!taken) return k;
    }
    return -1;
}

int32_t EXTENT_CONFIG::firstFreeId() {
    for (int32_t id = 0; id <= 3500; id += 100)
        if (!findId(id)) return id;
    return -1;
}

void EXTENT_CONFIG::renumberChildren(EXTENT* ext) {
    if (!ext || !ext->children) return;
    EXTENT* pending = ext->children;
    ext->children = nullptr;
    // Take the one with the lowest first sector each time: short lists, stable order.
    while (pending) {
        EXTENT* low = pending;
        for_each(pending, [&](EXTENT* c) {
            if (c->first < low->first) low = c;
        });
        if (low == pending) pending = low->next == low ? nullptr : low->next;
        unlink(low);
        if (!ext->children) ext->children = low;
        else link_before(ext->children, low);
    }
    int32_t k = 0;
    for_each(ext->children, [&](EXTENT* c) { c->id = ext->id + 1 + k++; });
}

EXTENT* EXTENT_CONFIG::extentAt(int32_t index) {
    if (index < 0) return nullptr;
    EXTENT* found = nullptr;
    int32_t n = 0;
    for_each(units, [&](EXTENT* u) {
        if (found) return;
        if (n++ == index) found = u;
        for_each(u->children, [&](EXTENT* c) {
            if (!found && n++ == index) found = c;
        });
    });
    return found;
}

int32_t EXTENT_CONFIG::indexOfId(int32_t id) {
    int32_t n = 0, at = -1;
    for_each(units, [&](EXTENT* u) {
        if (at >= 0) return;
        if (u->id == id) at = n;
        ++n;
        for_each(u->children, [&](EXTENT* c) {
            if (at < 0 && c->id == id) at = n;
            ++n;
        });
    });
    return at;
}

int32_t EXTENT_CONFIG::countExtents() {
    int32_t n = 0;
    for_each(units, [&](EXTENT* u) {
        ++n;
        for_each(u->children, [&](EXTENT*) { ++n; });
    });
    return n;
}

}  // namespace partitions
