#include "partitions/extent.h"

#include <new>
#include <string.h>

#include "install/install_state.h"
#include "partitions/ptypes.h"

namespace partitions {

namespace {

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

constexpr int kTableOffset = 0x1BE;

bool signed_sector(const uint8_t* s) { return s[510] == 0x55 && s[511] == 0xAA; }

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
        const uint8_t* e1 = sector + kTableOffset;
        const uint8_t* e2 = e1 + 16;
        uint32_t count = get32(e1 + 12);
        // An EBR whose first entry is empty (its logical partition was deleted) still
        // links to the rest of the chain.
        if (count != 0) {
            uint64_t first = uint64_t(ebr) + get32(e1 + 8);
            if (first + count - 1 > 0xFFFFFFFFu) {
                why = kChainBadEntry;
                break;
            }
            EXTENT logical;
            logical.first = uint32_t(first);
            logical.last = uint32_t(first + count - 1);
            logical.type = e1[4];
            logical.flags = kExtentLogical;
            logical.id = ext->id + n;
            logical.parent = ext;
            if (!insertCopy(&ext->children, logical)) break;
            ++n;
        }
        uint32_t link = get32(e2 + 8);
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
                const uint8_t* entry = mbr + kTableOffset + 16 * j;
                if (get32(entry + 12) != 0) add_unit(j, get32(entry + 8), get32(entry + 12), entry[4], j);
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
                    if (!slotTaken[k] && get32(mbr + kTableOffset + 16 * k + 8) == item.start) slot = k;
            if (slot >= 0) slotTaken[slot] = true;
            add_unit(i, item.start, item.count, type, slot);
        }
    }
    delete state;
    flags = kRedraw;
    return kind;
}

void EXTENT_CONFIG::fillEntry(uint8_t entry[16], uint32_t first, uint32_t last) {
    entry[0] = 0;
    const uint32_t heads = disk ? disk->heads : 0;
    const uint32_t spt = disk ? disk->sectorsPerTrack : 0;
    auto chs = [&](uint8_t* p, uint32_t lba) {
        if (!heads || !spt) {
            p[0] = p[1] = p[2] = 0;
            return;
        }
        uint32_t sector = lba % spt + 1;
        uint32_t head = (lba / spt) % heads;
        uint32_t cylinder = (lba / spt / heads) % 1024;
        p[0] = uint8_t(head);
        p[1] = uint8_t((sector & 0x3F) | ((cylinder >> 8) & 3) << 6);
        p[2] = uint8_t(cylinder);
    };
    chs(entry + 1, first);
    chs(entry + 5, last);
}

namespace {

// Whether the chain of an extended partition can be written where it belongs: logical
// partitions inside it in ascending order, each later EBR (one track before its
// partition) after the previous partition, so that no EBR lands on partition data.
bool chain_writable(const EXTENT* ext, uint32_t spt) {
    if (!ext->children) return true;
    if (spt == 0) return false;
    const EXTENT* prev = nullptr;
    bool ok = true;
    for_each(ext->children, [&](EXTENT* l) {
        if (!ok) return;
        if (l->first <= ext->first || l->last > ext->last || l->last < l->first) ok = false;
        else if (prev && (l->first < spt || l->first - spt <= prev->last)) ok = false;
        prev = l;
    });
    return ok;
}

}  // namespace

int32_t EXTENT_CONFIG::writeChain(EXTENT* ext) {
    uint8_t sector[512];
    memset(sector, 0, sizeof sector);
    if (!ext->children) return disk::disk_write(disk, ext->first, 1, sector);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    const uint32_t spt = disk->sectorsPerTrack;
    uint32_t ebr = ext->first;
    int32_t result = 0;
    EXTENT* l = ext->children;
    do {
        memset(sector + kTableOffset, 0, 64);
        uint8_t* e1 = sector + kTableOffset;
        fillEntry(e1, l->first, l->last);
        e1[4] = uint8_t(l->type);
        put32(e1 + 8, l->first - ebr);
        put32(e1 + 12, l->last - l->first + 1);
        uint32_t nextEbr = 0;
        EXTENT* m = l->next;
        if (m != ext->children) {
            nextEbr = m->first - spt;
            uint8_t* e2 = e1 + 16;
            fillEntry(e2, nextEbr, m->last);
            e2[4] = uint8_t(ext->type);
            put32(e2 + 8, nextEbr - ext->first);
            put32(e2 + 12, m->last - nextEbr + 1);
        }
        result = disk::disk_write(disk, ebr, 1, sector);
        ebr = nextEbr;
        l = m;
    } while (l != ext->children);
    return result;
}

int32_t EXTENT_CONFIG::save(int32_t diskIndex) {
    disk::DiskInfo* d = disk::disk_at(diskIndex);
    if (!d) return -1;
    disk = d;
    // A chain that cannot be written where it belongs would put EBRs on partition data:
    // refuse the whole save before anything is written.
    bool writable = true;
    for_each(units, [&](EXTENT* u) {
        if (u->isExtended() && !chain_writable(u, d->sectorsPerTrack)) writable = false;
    });
    if (!writable) return -3;
    install::InstallState* state = new (std::nothrow) install::InstallState;
    if (!state) return -1;
    int32_t kind = install::read_install_state(diskIndex, state);
    if (kind < 0) {
        delete state;
        return kind;
    }
    uint8_t mbr[512];
    memcpy(mbr, state->mbr, sizeof mbr);
    install::ConfigBlock block;
    uint32_t h = 0;
    if (kind < install::kKindBlockOnly) {
        // The new block goes to sectors 1-2: never over a partition that holds them.
        bool occupied = false;
        for_each(units, [&](EXTENT* u) {
            if (u->first <= 2 && u->last >= 1) occupied = true;
        });
        if (occupied) {
            delete state;
            return -3;
        }
        install::fresh_config_block(&block);
        memset(mbr + kTableOffset, 0, 64);
    } else {
        block = state->config;
        h = uint32_t(state->track);
    }
    delete state;

    int32_t result = 0;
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
            uint8_t* entry = mbr + kTableOffset + 16 * e->mbrSlot;
            fillEntry(entry, e->first, e->last);
            entry[4] = uint8_t(e->type);
            put32(entry + 8, e->first);
            put32(entry + 12, e->last - e->first + 1);
        }
        if (e->isExtended()) result = writeChain(e);
    }
    result = disk::disk_write(d, 0, 1, mbr);
    result = disk::disk_write(d, h * d->sectorsPerTrack + 1, 2, &block);
    return result;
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
