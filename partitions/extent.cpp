#include "partitions/extent.h"

#include <algorithm>
#include <new>
#include <vector>
#include <stdio.h>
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
    // Computed in 64 bits so the sum cannot wrap: first 0xFFFFFF00 with count 0x200 would end at
    // 0x1000000FF and is cut to 0xFFFFFFFF. The count must not be 0.
    uint64_t last = uint64_t(first) + count - 1;
    return last > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(last);
}

// Linking before the head appends at the end of the ring. The old where->prev has to be used
// before it is overwritten, and the head pointer is left to the caller.
void link_before(EXTENT* where, EXTENT* e) {
    e->next = where;
    e->prev = where->prev;
    where->prev->next = e;
    where->prev = e;
}

// Leaves e as a ring of its own. A caller whose head is e has to move the head first, because
// e->next no longer leads to the others afterwards.
void unlink(EXTENT* e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->prev = e->next = e;
}

// The next element is fetched before f runs, so f may delete the one it gets, as clear does for
// the whole ring. Taking only the head out of the ring would leave the loop without its end mark.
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

// A new extent is a ring of one, owns no children and has no MBR entry (slot -1).
EXTENT::EXTENT()
    : prev(this), next(this), first(0), last(0), id(0), type(0), flags(0), mbrSlot(-1),
      children(nullptr), parent(nullptr) {}

// An extent owns its children but not its siblings, so deleting a unit frees its logical
// partitions and leaves the neighbours' links as they are.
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

// Units that have no chain keep this value and so read as ended normally.
EXTENT_CONFIG::EXTENT_CONFIG() : units(nullptr), disk(nullptr), flags(0) {
    for (int32_t& c : chainEnds) c = kChainEnd;
}

EXTENT_CONFIG::~EXTENT_CONFIG() { clear(); }

void EXTENT_CONFIG::clear() {
    EXTENT* head = units;
    units = nullptr;
    for_each(head, [](EXTENT* e) { delete e; });
}

// Keeps the ring sorted by id, with equal ids in order of arrival. Returns the stored copy, or
// null with the list unchanged when memory runs out.
EXTENT* EXTENT_CONFIG::insertCopy(EXTENT** head, const EXTENT& extent) {
    EXTENT* copy = new (std::nothrow) EXTENT(extent);
    if (!copy) return nullptr;
    // The copied links are those of the source, so they are reset before the copy joins this ring.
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
    // The loop stops at the head in two cases: the new id is lower than all, or it went round
    // without finding a higher one. Only the first makes the copy the head: 100 before 200 does,
    // 300 after 200 does not.
    if (e == *head && (*head)->id > copy->id) *head = copy;
    return copy;
}

// The head moves on before the unlink, while extent->next still names a neighbour; the last
// element leaves a null head.
void EXTENT_CONFIG::remove(EXTENT** head, EXTENT* extent) {
    if (*head == extent) *head = extent->next == extent ? nullptr : extent->next;
    unlink(extent);
    delete extent;
}

EXTENT* EXTENT_CONFIG::findId(int32_t id) {
    EXTENT* found = nullptr;
    for_each(units, [&](EXTENT* u) {
        // for_each cannot be left early, so once there is a match the remaining calls return at
        // once.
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
            logical.readFirst = logical.first;
            logical.readLast = logical.last;
            logical.ebr = ebr;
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

namespace {

bool overlaps(uint64_t aFirst, uint64_t aLast, uint64_t bFirst, uint64_t bLast) {
    return aFirst <= bLast && bFirst <= aLast;
}

}  // namespace

int32_t EXTENT_CONFIG::load(const disk::DiskHandle& target) {
    clear();
    for (int32_t& c : chainEnds) c = kChainEnd;
    loadedSlots = 0;
    foreignSlots = 0;
    activeSlot = -1;
    loadedKind = -1;
    conflicts.clear();
    disk = target.info();
    handle = target;
    if (!disk) return -1;
    install::InstallState* state = new (std::nothrow) install::InstallState;
    if (!state) return -1;
    int32_t kind = install::read_install_state(target, state);
    if (kind < 0) {
        delete state;
        return kind;
    }
    loadedKind = kind;
    const uint8_t* mbr = state->mbr;
    // Without the signature sector 0 holds no partition table.
    const bool table = signed_sector(mbr);
    auto add_unit = [&](int id, uint32_t first, uint32_t count, int32_t type, int32_t slot, int32_t extra) {
        EXTENT e;
        e.first = first;
        e.last = last_of(first, count);
        e.readFirst = e.first;
        e.readLast = e.last;
        e.type = type;
        e.id = id;
        e.mbrSlot = slot;
        e.flags = extra;
        EXTENT* u = insertCopy(&units, e);
        if (u && is_extended_type(type)) readChain(u);
        return u;
    };
    if (kind < install::kKindBlockOnly) {
        if (table)
            for (int j = 0; j < 4; ++j) {
                const disk::PartitionEntry entry = disk::table_entry(mbr, j);
                if (!entry.empty()) add_unit(j * 100, entry.start.get(), entry.count.get(), entry.type, j, 0);
            }
    } else {
        bool slotTaken[4] = {false, false, false, false};
        // An MBR entry mirrors the list unit that starts where it starts and is as long.
        for (int i = 0; i < install::kListUnits; ++i) {
            const install::PartitionItem& item = state->config.partitions[i];
            if (item.count == 0) continue;
            int32_t type = state->config.types[i];
            int32_t slot = -1;
            if (type != 0 && table)
                for (int k = 0; k < 4 && slot < 0; ++k) {
                    const disk::PartitionEntry entry = disk::table_entry(mbr, k);
                    if (!slotTaken[k] && !entry.empty() && entry.start.get() == item.start &&
                        entry.count.get() == item.count)
                        slot = k;
                }
            if (slot >= 0) slotTaken[slot] = true;
            add_unit(i * 100, item.start, item.count, type, slot, 0);
        }
        // What other tools put into the MBR since the list was written is the disk's too:
        // it joins the layout under its slot's unit number when that is free.
        for (int k = 0; k < 4 && table; ++k) {
            const disk::PartitionEntry entry = disk::table_entry(mbr, k);
            if (slotTaken[k] || entry.empty()) continue;
            const uint32_t first = entry.start.get();
            const uint32_t last = last_of(first, entry.count.get());
            bool listed = false;
            for_each(units, [&](EXTENT* u) { listed = listed || (u->first == first && u->last == last); });
            if (listed) continue;
            int32_t id = findId(k * 100) ? firstFreeId() : k * 100;
            if (id < 0) continue;  // all 36 unit numbers in use: the entry stays as it is
            add_unit(id, first, entry.count.get(), entry.type, k, kExtentNotListed);
            slotTaken[k] = true;
        }
        // A list unit over sectors of an MBR entry that is not its own.
        for_each(units, [&](EXTENT* u) {
            if (u->notListed() || u->type == 0) return;
            for (int k = 0; k < 4 && table; ++k) {
                const disk::PartitionEntry entry = disk::table_entry(mbr, k);
                if (entry.empty() || k == u->mbrSlot) continue;
                const uint32_t first = entry.start.get();
                const uint32_t last = last_of(first, entry.count.get());
                if (first == u->first && last == u->last) continue;
                if (!overlaps(u->first, u->last, first, last)) continue;
                int32_t other = -1;
                for_each(units, [&](EXTENT* v) {
                    if (v != u && v->mbrSlot == k) other = v->id;
                });
                u->flags |= kExtentConflict;
                conflicts.push_back({u->id, other});
            }
        });
    }
    if (table)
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

const EXTENT_CONFIG::Conflict* EXTENT_CONFIG::openConflict(int32_t id) {
    for (const Conflict& c : conflicts) {
        if (c.listed != id) continue;
        EXTENT* u = findId(c.listed);
        if (!u || u->isLogical() || !(u->flags & kExtentConflict)) continue;
        if (c.other < 0) return &c;
        EXTENT* v = findId(c.other);
        if (v && !v->isLogical() && overlaps(u->first, u->last, v->first, v->last)) return &c;
    }
    return nullptr;
}

EXTENT* EXTENT_CONFIG::unlistedUnder(uint64_t first, uint64_t last, const EXTENT* except) {
    EXTENT* found = nullptr;
    for_each(units, [&](EXTENT* u) {
        if (found || !u->notListed() || u == except || (except && except->parent == u)) return;
        if (overlaps(first, last, u->first, u->last)) found = u;
    });
    return found;
}

const char* EXTENT_CONFIG::sourceOf(const EXTENT* e) const {
    if (e->isLogical()) return "ebr";
    if (e->readFirst == 0 && e->readLast == 0) return "new";
    if (loadedKind < install::kKindBlockOnly) return "mbr";
    if (e->notListed()) return "mbr, not in Varek's list";
    return e->mbrSlot >= 0 ? "list+mbr" : "list";
}

bool EXTENT_CONFIG::needsBlock() {
    bool needed = false;
    for_each(units, [&](EXTENT* u) { needed = needed || u->mbrSlot < 0 || u->mbrSlot > 3; });
    return needed;
}

// Only the CHS fields change; the entry's other bytes are read in and stored back. Without a
// loaded disk the geometry is passed as 0.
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
    case kSaveConflict: return "Prtn.refuse.conflict";
    case kSaveSectorsUsed: return "Prtn.refuse.sectors";
    default: return nullptr;
    }
}

namespace {

bool inside(uint64_t lba, const EXTENT* e) { return e->first <= lba && lba <= e->last; }

}  // namespace

Result EXTENT_CONFIG::refused() {
    const char* key = save_refusal_key(refusal);
    Result r = Result::failed(key ? key : "Prtn.refuse.read");
    if (refusal == kSaveEbrOnData || refusal == kSaveOutside || refusal == kSaveConflict) {
        char name[8] = "?";
        if (EXTENT* e = findId(refusalId)) partition_label(e->id, e->isLogical(), name);
        r.text(name);
    } else if (refusal == kSaveSectorsUsed) {
        r.text(sectorsUsed);
    }
    return r;
}

Result EXTENT_CONFIG::checkSave(uint32_t spt, bool newBlock) {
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
        if (openConflict(u->id)) refuse(kSaveConflict, u);
    });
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
            const uint64_t ebr = ebrOf(u, l, firstOne, spt);
            firstOne = false;
            if (spt == 0 || ebr < u->first || ebr >= l->first) {
                refuse(kSaveEbrOnData, l);
                return;
            }
            for (uint64_t other : ebrs)
                if (other == ebr) refuse(kSaveEbrOnData, l);
            ebrs.push_back(ebr);
            if (on_data(ebr, u)) refuse(kSaveEbrOnData, l);
        });
    });
    return refusal == kSaveOk ? Result::done() : refused();
}

uint64_t EXTENT_CONFIG::ebrOf(const EXTENT* ext, const EXTENT* l, bool firstOne, uint32_t spt) {
    if (firstOne) return ext->first;
    // An EBR another tool placed stays where it is while its partition does.
    if (l->ebr && l->first == l->readFirst && l->last == l->readLast && l->ebr > ext->first && l->ebr < l->first)
        return l->ebr;
    return l->first < spt ? 0 : uint64_t(l->first) - spt;
}

namespace {

// Puts `want` into slot `slot` of the table sector unless the entry there already says the
// same (type, start, count): then its other bytes, CHS included, stay as another tool
// wrote them. In an EBR's link (`link`) either extended type says the same (other tools
// write 0x05 there under an 0x0F extended partition).
void merge_entry(uint8_t* sector, int slot, const disk::PartitionEntry& want, bool link = false) {
    const disk::PartitionEntry have = disk::table_entry(sector, slot);
    if (want.empty() && have.empty() && have.type == 0) return;
    const bool sameType = have.type == want.type || (link && is_extended_type(have.type) && is_extended_type(want.type));
    if (!want.empty() && sameType && have.start.get() == want.start.get() && have.count.get() == want.count.get())
        return;
    disk::set_table_entry(sector, slot, want);
}

}  // namespace

int32_t EXTENT_CONFIG::chainSectors(EXTENT* ext, std::vector<SectorImage>* out) {
    SectorImage image;
    image.lba = ext->first;
    image.count = 1;
    memset(image.bytes, 0, sizeof image.bytes);
    uint8_t* sector = image.bytes;
    // The sector as it is now, when it is a table: what does not change stays.
    auto start_from_disk = [&](uint32_t lba) {
        memset(sector, 0, 512);
        if (disk::disk_read(disk, lba, 1, sector) != 0 || !signed_sector(sector)) {
            memset(sector, 0, 512);
            disk::set_boot_signature(sector);
        }
    };
    if (!ext->children) {
        // Already without logical partitions as it stands (no table, or an empty one): it
        // stays as it is.
        uint8_t now[512];
        bool empty = false;
        if (ext->first == ext->readFirst && disk::disk_read(disk, ext->first, 1, now) == 0) {
            empty = !signed_sector(now);
            if (!empty) {
                empty = true;
                for (int k = 0; k < 4; ++k) empty = empty && disk::table_entry(now, k).empty();
            }
        }
        if (!empty) out->push_back(image);
        return 0;
    }
    const uint32_t spt = disk->sectorsPerTrack;
    EXTENT* l = ext->children;
    bool firstOne = true;
    do {
        image.lba = uint32_t(ebrOf(ext, l, firstOne, spt));
        firstOne = false;
        start_from_disk(image.lba);
        disk::PartitionEntry e1{};
        e1.setChs(l->first, l->last, disk->heads, spt);
        e1.type = uint8_t(l->type);
        e1.start.set(l->first - image.lba);
        e1.count.set(l->last - l->first + 1);
        merge_entry(sector, 0, e1);
        disk::PartitionEntry e2{};
        EXTENT* m = l->next;
        if (m != ext->children) {
            const uint32_t nextEbr = uint32_t(ebrOf(ext, m, false, spt));
            e2.setChs(nextEbr, m->last, disk->heads, spt);
            e2.type = uint8_t(ext->type);
            e2.start.set(nextEbr - ext->first);
            e2.count.set(m->last - nextEbr + 1);
        }
        merge_entry(sector, 1, e2, true);
        merge_entry(sector, 2, disk::PartitionEntry{});
        merge_entry(sector, 3, disk::PartitionEntry{});
        out->push_back(image);
        l = m;
    } while (l != ext->children);
    return 0;
}

namespace {

// Whether the sectors where a new configuration block would go may take it: zero, or an
// earlier block of ours. Otherwise *what says what they hold.
bool block_sectors_free(const uint8_t* bytes, char* what, size_t size) {
    const disk::ConfigBlock* block = reinterpret_cast<const disk::ConfigBlock*>(bytes);
    if (install::has_signature(*block) || install::has_old_signature(*block)) return true;
    for (int s = 0; s < 2; ++s) {
        const uint8_t* sector = bytes + 512 * s;
        int used = 0, at = -1;
        for (int i = 0; i < 512; ++i)
            if (sector[i]) {
                ++used;
                if (at < 0) at = i;
            }
        if (!used) continue;
        char head[3 * 8 + 1] = "";
        for (int i = 0; i < 8 && at + i < 512; ++i)
            snprintf(head + 3 * i, sizeof head - 3 * i, "%02X ", sector[at + i]);
        if (head[0]) head[strlen(head) - 1] = 0;
        char text[9] = "";
        int n = 0;
        for (int i = at; i < 512 && n < 8; ++i)
            if (sector[i] >= 0x20 && sector[i] < 0x7F) text[n++] = char(sector[i]);
            else if (n) break;
        text[n] = 0;
        snprintf(what, size, "sector %d holds %d non-zero bytes from offset %d: %s%s%s%s", s + 1, used, at, head,
                 n >= 4 ? " (\"" : "", n >= 4 ? text : "", n >= 4 ? "\")" : "");
        return false;
    }
    return true;
}

}  // namespace

Result EXTENT_CONFIG::planSave(const disk::DiskHandle& target, std::vector<SectorImage>* plan) {
    plan->clear();
    refusal = kSaveOk;
    refusalId = -1;
    sectorsUsed[0] = 0;
    const disk::DiskInfo* d = target.info();
    if (!d) {
        refusal = kSaveNoDisk;
        return refused();
    }
    disk = d;
    install::InstallState* state = new (std::nothrow) install::InstallState;
    if (!state) return Result::failed("Prtn.refuse.read");
    int32_t kind = install::read_install_state(target, state);
    if (kind < 0) {
        delete state;
        refusal = kSaveUnreadable;
        return refused();
    }
    const bool plain = kind < install::kKindBlockOnly;
    // Sectors 1-62 of a disk without Varek are the user's: a block goes there only when a
    // unit has no MBR entry to hold it.
    const bool newBlock = plain && needsBlock();
    // Nothing is planned for a layout that would put a sector over partition data.
    if (Result checked = checkSave(d->sectorsPerTrack, newBlock); !checked.ok()) {
        delete state;
        return checked;
    }
    SectorImage blockImage;
    blockImage.lba = 1;
    blockImage.count = 2;
    if (newBlock) {
        if (disk::disk_read(d, 1, 2, blockImage.bytes) != 0) {
            delete state;
            refusal = kSaveUnreadable;
            return refused();
        }
        if (!block_sectors_free(blockImage.bytes, sectorsUsed, sizeof sectorsUsed)) {
            delete state;
            refusal = kSaveSectorsUsed;
            return refused();
        }
    }
    SectorImage mbr;
    mbr.lba = 0;
    mbr.count = 1;
    memcpy(mbr.bytes, state->mbr, 512);
    if (!signed_sector(mbr.bytes)) {
        disk::clear_table(mbr.bytes);
        disk::set_boot_signature(mbr.bytes);
    }
    install::ConfigBlock block;
    uint32_t h = 0;
    if (plain) {
        install::fresh_config_block(&block);
    } else {
        block = state->config;
        h = uint32_t(state->track);
    }
    // A unit deleted in this run takes its MBR entry with it; entries that no unit carried
    // when the layout was read stay as they are on a disk with Varek. Without Varek the
    // MBR is the list: an entry no unit carries is cleared.
    for (int k = 0; k < 4; ++k) {
        bool carried = false;
        for_each(units, [&](EXTENT* u) { carried = carried || u->mbrSlot == k; });
        if (carried) continue;
        if (plain || (loadedSlots & (1u << k))) disk::set_table_entry(mbr.bytes, k, disk::PartitionEntry{});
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
            entry.type = uint8_t(e->type);
            entry.start.set(e->first);
            entry.count.set(e->last - e->first + 1);
            merge_entry(mbr.bytes, e->mbrSlot, entry);
            uint8_t* boot = mbr.bytes + disk::kTableOffset + sizeof(disk::PartitionEntry) * e->mbrSlot;
            *boot = e->mbrSlot == activeSlot ? disk::kBootActive : 0;
        }
        if (e->isExtended()) {
            // Tail first: an EBR is linked to only once the one it links to is written,
            // and the chain's head, at the extended partition's start, commits it.
            const size_t from = chains.size();
            chainSectors(e, &chains);
            std::reverse(chains.begin() + ptrdiff_t(from), chains.end());
        }
    }
    // A table without its signature is no table to the BIOS or to any other program (a
    // disk that was empty until now has none).
    disk::set_boot_signature(mbr.bytes);
    // Chains first, then the block, sector 0 last: until it is written the disk still
    // starts the old way. A sector that already holds what it would get is not written.
    for (const SectorImage& c : chains) plan->push_back(c);
    if (!plain || newBlock) {
        blockImage.lba = h * d->sectorsPerTrack + 1;
        static_assert(sizeof block == sizeof blockImage.bytes, "the block fills two sectors");
        memcpy(blockImage.bytes, &block, sizeof block);
        plan->push_back(blockImage);
    }
    plan->push_back(mbr);
    // A table sector beyond the disk's end (an extended partition that reaches past it)
    // cannot be written: refused before anything is.
    for (const SectorImage& s : *plan)
        if (uint64_t(s.lba) + s.count > d->totalSectors()) {
            plan->clear();
            refusal = kSaveOutside;
            for_each(units, [&](EXTENT* u) {
                if (refusalId < 0 && u->isExtended() && s.lba >= u->first && s.lba <= u->last) refusalId = u->id;
            });
            return refused();
        }
    uint8_t now[1024];
    std::vector<SectorImage> changed;
    for (const SectorImage& s : *plan)
        if (disk::disk_read(d, s.lba, s.count, now) != 0 || memcmp(now, s.bytes, 512 * s.count) != 0)
            changed.push_back(s);
    *plan = changed;
    return Result::done();
}

Result EXTENT_CONFIG::save(const disk::DiskHandle& target, SaveJournal* journal) {
    std::vector<SectorImage> plan;
    Result planned = planSave(target, &plan);
    if (!planned.ok()) return planned;
    if (journal && journal->keep(target, plan) != 0) {
        refusal = kSaveNoUndo;
        return Result::failed("Prtn.refuse.undo");
    }
    // Stops at the first sector that did not take: what follows would point at it.
    std::vector<disk::PlannedWrite> writes;
    for (const SectorImage& s : plan) writes.push_back({s.lba, s.count, s.bytes});
    const int32_t status = disk::OrderedWriter(disk).run(writes);
    if (status != 0) return Result::failed("Prtn.writefail").status(status);
    return Result::done();
}

// Returns the id of what lies on the cylinder, -1 when two typed units claim it, -2 when it is
// free and -3 without a disk or outside its cylinders. found may be null.
int32_t EXTENT_CONFIG::extentAtCylinder(int32_t cylinder, EXTENT** found) {
    if (found) *found = nullptr;
    if (!disk || cylinder < 0 || uint32_t(cylinder) >= disk->cylinders) return -3;
    const uint64_t size = uint64_t(disk->heads) * disk->sectorsPerTrack;
    const uint64_t low = uint64_t(cylinder) * size;
    const uint64_t high = low + size - 1;
    // Sharing one sector is enough. With 16 x 63, cylinder 29 is 29232-30239 and so meets a
    // partition that starts at 30000. A size of 0 would make high wrap, hence the test for it.
    auto meets = [&](const EXTENT* e) { return size && e->first <= high && e->last >= low; };

    EXTENT* taken = nullptr;
    int32_t result = -2;
    bool done = false;
    for_each(units, [&](EXTENT* u) {
        if (done || !meets(u)) return;
        if (!taken) {
            taken = u;
        } else if (taken->type == 0) {
            // A unit with a type takes precedence over one of type 0, and that overlap is not
            // reported as a conflict.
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
    // On an extended partition the logical one on this cylinder is the answer; where none lies, in
    // a gap for example, it stays the extended partition itself.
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
        // A slot is taken by an entry that no unit carried at load or by a present unit. The slot
        // of a unit deleted since then is free again.
        bool taken = (foreignSlots >> k) & 1;
        for_each(units, [&](EXTENT* u) { taken = taken || u->mbrSlot == k; });
        if (!taken) return k;
    }
    return -1;
}

int32_t EXTENT_CONFIG::firstFreeId() {
    // Ids 0 to 3500 give 36 units; -1 means that all are in use.
    for (int32_t id = 0; id <= 3500; id += 100)
        if (!findId(id)) return id;
    return -1;
}

// Sorts the children by first sector and numbers them from the unit's id + 1: for unit 100, starts
// 50000 and 32048 become 102 and 101. The order matters to a save, as chainSectors follows the
// ring.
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
        // Moves the head of the remaining ring before low is unlinked from it.
        if (low == pending) pending = low->next == low ? nullptr : low->next;
        unlink(low);
        if (!ext->children) ext->children = low;
        else link_before(ext->children, low);
    }
    int32_t k = 0;
    for_each(ext->children, [&](EXTENT* c) { c->id = ext->id + 1 + k++; });
}

// Counts each unit, then its children, then the next unit. With units 0, 100 (children 101 and
// 102) and 200, index 3 is 102 and index 4 is 200. An index past the end gives null.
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

// The reverse of extentAt, so both have to count in the same order. Returns -1 for an id that is
// not there.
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

// Logical partitions count too, so the valid indexes for extentAt run from 0 to this number less
// 1.
int32_t EXTENT_CONFIG::countExtents() {
    int32_t n = 0;
    for_each(units, [&](EXTENT* u) {
        ++n;
        for_each(u->children, [&](EXTENT*) { ++n; });
    });
    return n;
}

}  // namespace partitions
