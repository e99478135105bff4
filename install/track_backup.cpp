#include "install/track_backup.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "archive/archive.h"
#include "platform/sysio.h"
#include "disk/ordered_writer.h"
#include "disk/records.h"
#include "config/catalog.h"
#include "config/sha256.h"

namespace install {

namespace {

bool has_identify(const disk::DiskInfo* d) { return d && (d->flags & disk::kHasIdentify); }

const uint8_t* identify_bytes(const disk::DiskInfo* d) {
    return reinterpret_cast<const uint8_t*>(d->identify);
}

// The boot code of sector 0 ends here; from here on the sector holds the disk signature
// and the partition table, which stay as the disk has them now.
constexpr uint32_t kBootCodeEnd = disk::kDiskIdOffset;

// True when a partition of the current table (signed sector 0) holds the sector.
bool inside_partition(const uint8_t* sector0, uint32_t lba) {
    if (!disk::has_boot_signature(sector0)) return false;
    for (int i = 0; i < disk::kTableEntries; ++i) {
        const disk::PartitionEntry e = disk::table_entry(sector0, i);
        uint32_t start = e.start.get(), count = e.count.get();
        if (e.type != 0 && count != 0 && lba >= start && uint64_t(lba) < uint64_t(start) + count) return true;
    }
    return false;
}

// What a restore writes: the first `sectors` of the copy from track x spt on (the skipped
// sector left out when `skipNine`), then sector 0 from `boot` (its first 440 bytes) with
// the disk's current table, when `boot` is given.
struct WriteBack {
    const uint8_t* data;
    uint32_t sectors;
    bool skipNine;
    const uint8_t* boot;
};

int write_back(const disk::DiskInfo* d, int track, const WriteBack& w, RestoreReport* report) {
    uint8_t current[512];
    if (disk::disk_read(d, 0, 1, current) != 0) return kRestoreReadFailed;
    const uint64_t base = uint64_t(track) * d->sectorsPerTrack;
    if (base + w.sectors > 0x100000000ULL) return kRestoreWriteFailed;
    disk::OrderedWriter writer(d);
    uint32_t runStart = 0, runLength = 0;
    auto flush = [&]() -> bool {
        if (runLength == 0) return true;
        bool ok = writer.write(uint32_t(base) + runStart, runLength, w.data + size_t(runStart) * 512) == 0;
        runLength = 0;
        return ok;
    };
    for (uint32_t i = 0; i < w.sectors; ++i) {
        const uint32_t lba = uint32_t(base) + i;
        bool skip = lba == 0 || (w.skipNine && i == 9);
        if (!skip && inside_partition(current, lba)) {
            skip = true;
            report->keptSectors++;
        }
        if (skip) {
            if (!flush()) return kRestoreWriteFailed;
            continue;
        }
        if (runLength == 0) runStart = i;
        runLength++;
    }
    if (!flush()) return kRestoreWriteFailed;
    if (w.boot) {
        uint8_t sector[512];
        memcpy(sector, w.boot, kBootCodeEnd);
        memcpy(sector + kBootCodeEnd, current + kBootCodeEnd, disk::kSectorBytes - kBootCodeEnd);
        report->tableDiffers =
            memcmp(w.boot + kBootCodeEnd, current + kBootCodeEnd, disk::kSectorBytes - kBootCodeEnd) != 0;
        if (writer.commit(0, 1, sector) != 0) return kRestoreWriteFailed;
        report->bootWritten = true;
    }
    return 0;
}

void names(int slot, char* copy, char* check) {
    track_copy_name(slot, copy, 24);
    track_check_name(slot, check, 24);
}

}  // namespace

void TrackTable::clear() {
    sys::release(data_);
    data_ = nullptr;
    slots_ = 0;
    freed_.clear();
}

void tell_freed_slots(const TrackTable& table, UserPort& user) {
    for (int slot : table.freed()) {
        char name[24];
        track_copy_name(slot, name, sizeof name);
        notify(user, Notice::kWarning, nullptr, message_text(user, "Track.slotgone").text(), slot, name);
    }
}

void TrackTable::load() {
    clear();
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (packed_file_read(file("tracks.rrl").c_str(), &data, &length) == 0 && length / kSlotSize > 0) {
        data_ = data;
        slots_ = length / kSlotSize;
        // A run killed between deleting a copy and saving the table leaves a slot
        // without its file: nothing can be restored from it, so it is free.
        for (int i = 0; i < slots_; ++i) {
            if (disk::load_record<disk::TrackSlot>(slot(i)).marker.get() == kSlotFree) continue;
            char name[24];
            track_copy_name(i, name, sizeof name);
            if (sys::file_kind(file(name).c_str()) == 1) continue;
            freed_.push_back(i);
            memset(slot(i), 0, kSlotSize);
        }
        return;
    }
    sys::release(data);
    data_ = static_cast<uint8_t*>(sys::alloc(size_t(kDefaultSlots) * kSlotSize));
    if (!data_) return;
    memset(data_, 0, size_t(kDefaultSlots) * kSlotSize);
    slots_ = kDefaultSlots;
}

int TrackTable::save() const {
    if (!data_) return 1;
    return write_file_safely(file("tracks.rrl").c_str(), file("tracks.tmp").c_str(), data_, slots_ * kSlotSize, true);
}

void track_copy_name(int slot, char* out, int size) {
    if (slot < 0 || slot > 9999) slot = 0;  // tables hold far fewer slots
    snprintf(out, size_t(size), "hdft%2.2d.bin", slot);
}

namespace {

// As find_track_slot; a slot the table ties to the disk whose check data names another
// disk (a copy brought from elsewhere, or made of a clone's original) is passed over,
// the first such in *foreign.
int find_slot(const TrackTable& table, const disk::DiskHandle& disk, const InstallState& state, int* foreign) {
    const disk::DiskInfo* d = disk.info();
    int freeSlot = -1;
    if (foreign) *foreign = -1;
    auto own = [&](int i) {
        TrackCheck check;
        if (load_track_check(table, i, &check) != 0 || track_check_fits(check, disk)) return true;
        if (foreign && *foreign < 0) *foreign = i;
        return false;
    };
    for (int i = 0; i < table.slots(); ++i) {
        const uint8_t* slot = table.slot(i);
        switch (disk::load16(slot)) {
        case kSlotFree:
            if (freeSlot < 0) freeSlot = i;
            break;
        case kSlotOld:
            if (has_identify(d) && memcmp(slot + disk::kSlotIdentifyOffset, identify_bytes(d), disk::kOldSlotIdentifyBytes) == 0 &&
                own(i))
                return i;
            break;
        case kSlotCurrent:
            // An install_id of 0 means "none": it ties no disk to a slot.
            if (state.installId != 0 && disk::load_record<disk::TrackSlot>(slot).installId.get() == state.installId &&
                own(i))
                return i;
            if (has_identify(d) && memcmp(slot + disk::kSlotIdentifyOffset, identify_bytes(d), sizeof(disk::TrackSlot::identify)) == 0 &&
                own(i))
                return i;
            break;
        default:
            break;
        }
    }
    return freeSlot >= 0 ? -(freeSlot + 1) : table.slots();
}

}  // namespace

int find_track_slot(const TrackTable& table, const disk::DiskHandle& disk, const InstallState& state) {
    return find_slot(table, disk, state, nullptr);
}

CopyMatch match_track_copy(const TrackTable& table, const disk::DiskHandle& disk, const InstallState& state) {
    CopyMatch m;
    if (!disk || !table.loaded()) {
        m.trust = kCopyTableFull;
        return m;
    }
    int s = find_track_slot(table, disk, state);
    if (s < 0) {
        m.freeSlot = -s - 1;
        return m;
    }
    if (s >= table.slots()) {
        m.trust = kCopyTableFull;
        return m;
    }
    m.slot = s;
    const disk::TrackSlot found = disk::load_record<disk::TrackSlot>(table.slot(s));
    if (found.marker.get() == kSlotCurrent) m.slotId = found.installId.get();
    if (state.kind == kKindInstalled) {
        m.trust = kCopyOwn;
        return m;
    }
    // No product on the disk, so the slot matched by identification data alone. Only a
    // run cut short in the middle explains that; otherwise the disk was made anew or
    // cleared outside this program, and the copy is of another disk's past.
    TrackCheck check;
    m.trust = kCopyStale;
    if (load_track_check(table, s, &check) == 0) {
        if (check.state == kCheckRemoving) m.trust = kCopyInterrupted;
        // The installation writes sector 0 last: while it has not, the boot code is the
        // one the copy was made with.
        if (check.state == kCheckInstalling && memcmp(state.mbr, check.sector0, 440) == 0)
            m.trust = kCopyInterrupted;
    }
    return m;
}

uint32_t new_install_id() {
    uint64_t seed = sys::random_seed();
    for (;;) {
        // A 64-bit linear congruential generator; its high half gives each value.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        uint32_t r1 = uint32_t(seed >> 48);
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        uint32_t r2 = uint32_t(seed >> 48);
        uint32_t id = (r1 << 16) ^ r2;
        if (id != 0) return id;
    }
}

int save_new_track_copy(TrackTable& table, const disk::DiskHandle& disk, const InstallState& state, int track, int slot,
                        uint32_t id, uint32_t written) {
    const disk::DiskInfo* d = disk.info();
    if (!d || !table.loaded() || slot < 0 || slot >= table.slots()) return -1;
    uint8_t* buffer = static_cast<uint8_t*>(sys::alloc(kCopyBytes));
    if (!buffer) return -1;
    char name[24], checkName[24], temp[24];
    names(slot, name, checkName);
    snprintf(temp, sizeof temp, "hdft%2.2d.tmp", slot);
    uint64_t base = uint64_t(track) * d->sectorsPerTrack;
    bool ok = base + kCopySectors <= 0x100000000ULL &&
              disk::disk_read(d, uint32_t(base), kCopySectors, buffer) == 0 &&
              write_file_safely(table.file(name).c_str(), table.file(temp).c_str(), buffer, int32_t(kCopyBytes), true) == 0;
    if (ok) {
        TrackCheck check;
        memset(&check, 0, sizeof check);
        check.state = kCheckInstalling;
        check.track = uint32_t(track);
        check.spt = d->sectorsPerTrack;
        check.totalSectors = d->totalSectors();
        check.installId = id;
        check.written = written;
        check.time = table.now();
        check.copyLength = kCopyBytes;
        sha256(buffer, kCopyBytes, check.copySha);
        if (has_identify(d)) {
            check.hasIdentify = 1;
            memcpy(check.identify, identify_bytes(d), sizeof check.identify);
        }
        check.disk = disk::identity_record(disk.identity());
        // On track 1 the copy does not hold sector 0, which the installation replaces too.
        memcpy(check.sector0, track == 0 ? buffer : state.mbr, 512);
        ok = save_track_check(table, slot, &check) == 0;
        if (!ok) sys::remove(table.file(name).c_str());
    }
    sys::release(buffer);
    if (!ok) return -1;

    // The files are in place; only now does the table name them.
    uint8_t* s = table.slot(slot);
    disk::TrackSlot record{};
    record.marker.set(kSlotCurrent);
    if (has_identify(d)) memcpy(record.identify, identify_bytes(d), sizeof record.identify);
    record.installId.set(id);
    disk::store_record(s, record);
    if (table.save() != 0) {
        memset(s, 0, kSlotSize);
        sys::remove(table.file(checkName).c_str());
        sys::remove(table.file(name).c_str());
        return -1;
    }
    return 0;
}

int save_track_copy(TrackTable& table, const disk::DiskHandle& disk, InstallState* state, int track) {
    const disk::DiskInfo* d = disk.info();
    if (!d || !table.loaded()) return -1;
    int s = find_track_slot(table, disk, *state);
    if (s >= 0) return s < table.slots() ? 0 : -1;
    uint32_t id = new_install_id();
    uint32_t spt = d->sectorsPerTrack;
    if (save_new_track_copy(table, disk, *state, track, -s - 1, id, spt < kCopySectors ? spt : kCopySectors) != 0) return -1;
    state->installId = id;
    return 0;
}

int set_aside_track_copy(TrackTable& table, int slot, char* keptName, int size) {
    if (!table.loaded() || slot < 0 || slot >= table.slots()) return -1;
    char name[24], checkName[24];
    names(slot, name, checkName);
    char kept[40], keptCheck[40];
    for (int k = 0; k < 100; ++k) {
        char stem[24];
        if (k == 0) snprintf(stem, sizeof stem, "hdold%2.2d", slot);
        else snprintf(stem, sizeof stem, "hdold%2.2d_%d", slot, k);
        snprintf(keptCheck, sizeof keptCheck, "%s.sum", stem);
        snprintf(kept, sizeof kept, "%s.bin", stem);
        if (sys::file_kind(table.file(kept).c_str()) == 0 && sys::file_kind(table.file(keptCheck).c_str()) == 0) break;
        if (k == 99) return -1;
    }
    if (sys::file_kind(table.file(name).c_str()) != 0 && sys::rename_over(table.file(name).c_str(), table.file(kept).c_str()) != 0) return -1;
    if (sys::file_kind(table.file(checkName).c_str()) != 0) sys::rename_over(table.file(checkName).c_str(), table.file(keptCheck).c_str());
    memset(table.slot(slot), 0, kSlotSize);
    if (keptName) snprintf(keptName, size_t(size), "%s", kept);
    return 0;
}

std::vector<DiskCopy> copies_of_disk(const TrackTable& table, const disk::DiskHandle& disk, const InstallState& state) {
    std::vector<DiskCopy> out;
    if (!disk) return out;
    const int s = table.loaded() ? find_track_slot(table, disk, state) : -1;
    if (s >= 0 && s < table.slots()) {
        DiskCopy c;
        c.slot = s;
        char name[24];
        track_copy_name(s, name, sizeof name);
        c.file = name;
        TrackCheck check;
        if (load_track_check(table, s, &check) == 0) {
            c.track = check.track;
            c.time = check.time;
        }
        out.push_back(c);
    }
    std::vector<std::string> kept;
    sys::list_directory(table.directory().c_str(), [](const char* entry, void* context) {
        const std::string name = entry;
        if (name.size() > 9 && name.rfind("hdold", 0) == 0 && name.compare(name.size() - 4, 4, ".bin") == 0)
            static_cast<std::vector<std::string>*>(context)->push_back(name);
        return 0;
    }, &kept);
    std::sort(kept.begin(), kept.end());
    for (const std::string& name : kept) {
        // Only check data can say which disk a kept copy was made of.
        TrackCheck check;
        const std::string checkName = name.substr(0, name.size() - 4) + ".sum";
        if (load_track_check_file(table.file(checkName.c_str()).c_str(), &check) != 0 || !track_check_fits(check, disk)) continue;
        DiskCopy c;
        c.file = name;
        c.track = check.track;
        c.time = check.time;
        out.push_back(c);
    }
    return out;
}

int mark_track_copy(const TrackTable& table, int slot, uint32_t state, uint32_t written) {
    TrackCheck check;
    int r = load_track_check(table, slot, &check);
    if (r == 1) return 1;
    if (r != 0) return -1;
    check.state = state;
    if (written > check.written) check.written = written;
    return save_track_check(table, slot, &check);
}

Result restore_track_copy(const config::Catalogues& texts, TrackTable& table, const disk::DiskHandle& disk,
                          const InstallState& state, int track, RestoreReport* report) {
    const disk::DiskInfo* d = disk.info();
    RestoreReport local;
    RestoreReport& rep = report ? *report : local;
    rep = RestoreReport{};
    if (!d || !table.loaded()) return Result::failed("no_uninst_info");
    // Whether the slot may serve this disk at all is the caller's question (a disk without
    // the product is only restored after a run that was cut short).
    int foreign = -1;
    const int s = find_slot(table, disk, state, &foreign);
    if (s < 0 || s >= table.slots()) {
        TrackCheck check;
        if (foreign < 0 || load_track_check(table, foreign, &check) != 0) return Result::failed("no_uninst_info");
        rep.foreign = track_check_mismatch(texts, check, disk);
        return Result::failed("unst.foreign").text(rep.foreign.c_str());
    }
    rep.foreign.clear();
    char name[24], checkName[24];
    names(s, name, checkName);
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (packed_file_read(table.file(name).c_str(), &data, &length) != 0) return Result::failed("no_uninst_info");
    struct Release {
        uint8_t* p;
        ~Release() { sys::release(p); }
    } release{data};

    TrackCheck check;
    const int c = load_track_check(table, s, &check);
    if (c == 2) return Result::failed("unst.damaged");
    if (c == 0) {
        uint8_t digest[32];
        sha256(data, size_t(length), digest);
        // Check data of another installation's copy does not vouch for this one.
        const disk::TrackSlot slot = disk::load_record<disk::TrackSlot>(table.slot(s));
        if (uint32_t(length) != check.copyLength || memcmp(digest, check.copySha, 32) != 0 ||
            check.track != uint32_t(track) || (slot.marker.get() == kSlotCurrent && slot.installId.get() != check.installId))
            return Result::failed("unst.damaged");
    }
    const uint32_t spt = d->sectorsPerTrack;
    if (spt == 0 || uint32_t(length) / 512 < spt) return Result::failed("no_uninst_info");
    if (c == 0 && mark_track_copy(table, s, kCheckRemoving, 0) != 0) return Result::failed("unst.no_check");

    // A configuration block in the copy was written before the installation; the list the
    // installation leaves is the one the partition work since then kept current. The
    // restored block takes it, so that no partition deleted since comes back and every
    // one made since stays listed.
    if (uint32_t(length) >= 3 * disk::kSectorBytes && has_signature(state.config)) {
        ConfigBlock restored;
        memcpy(&restored, data + disk::kSectorBytes, sizeof restored);
        if (has_signature(restored)) {
            memcpy(restored.partitions, state.config.partitions, sizeof restored.partitions);
            memcpy(restored.types, state.config.types, sizeof restored.types);
            memcpy(data + disk::kSectorBytes, &restored, sizeof restored);
        }
    }
    WriteBack w{data, spt, false, nullptr};
    if (c == 0) {
        // Only what the installations wrote goes back: the skipped sector and whatever
        // lies behind the last written sector stay as they are now.
        if (check.written > 0 && check.written < spt) w.sectors = check.written;
        w.skipNine = true;
        w.boot = track == 0 ? data : check.sector0;
    } else if (track == 0) {
        w.boot = data;
    }
    if (write_back(d, track, w, &rep) != 0) return Result::failed("unst.write_fail");

    // The used copy is kept under another name: a clone of this disk, or a removal that
    // has to be done again, can still put it back from there. The files go before the
    // slot, so a kill in between leaves a slot without its file, which counts as free.
    // When it cannot be renamed, the slot keeps it: nothing is lost, and the next run
    // finds it as a removal that was cut short.
    if (set_aside_track_copy(table, s, rep.keptAs, sizeof rep.keptAs) != 0) rep.keptAs[0] = 0;
    else if (table.save() != 0) rep.tableSaveFailed = true;
    return Result::done();
}

int restore_track_from_file(const disk::DiskInfo* d, const char* fileName, int track) {
    if (!d) return 1;
    uint8_t* data = nullptr;
    int32_t length = 0;
    int r = packed_file_read(fileName, &data, &length);
    if (r != 0) return r;
    const uint32_t spt = d->sectorsPerTrack;
    if (spt == 0 || uint32_t(length) / 512 < spt) {
        sys::release(data);
        return 2;
    }
    RestoreReport report;
    r = write_back(d, track, WriteBack{data, spt, false, track == 0 ? data : nullptr}, &report);
    sys::release(data);
    return r;
}

}  // namespace install
