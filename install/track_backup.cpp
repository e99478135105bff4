#include "install/track_backup.h"

#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "archive/archive.h"
#include "config/sysio.h"

namespace install {

uint8_t* trackTable = nullptr;
int32_t trackSlots = 0;

namespace {

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool has_identify(const disk::DiskInfo* d) { return d && (d->flags & disk::kHasIdentify); }

const uint8_t* identify_bytes(const disk::DiskInfo* d) {
    return reinterpret_cast<const uint8_t*>(d->identify);
}

// Reads a copy file and writes its first spt sectors from track x spt on.
int write_copy_back(const disk::DiskInfo* d, const char* name, int track) {
    uint8_t* data = nullptr;
    int32_t length = 0;
    int r = packed_file_read(name, &data, &length);
    if (r != 0) return r;
    const uint32_t spt = d->sectorsPerTrack;
    if (spt == 0 || uint32_t(length) / 512 < spt) {
        sys::release(data);
        return 2;
    }
    uint64_t base = uint64_t(track) * spt;
    r = base + spt > 0x100000000ULL || disk::disk_write(d, uint32_t(base), spt, data) != 0 ? 5 : 0;
    sys::release(data);
    return r;
}

}  // namespace

void free_track_table() {
    sys::release(trackTable);
    trackTable = nullptr;
    trackSlots = 0;
}

void load_track_table() {
    free_track_table();
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (packed_file_read("tracks.rrl", &data, &length) == 0 && length / kSlotSize > 0) {
        trackTable = data;
        trackSlots = length / kSlotSize;
        return;
    }
    sys::release(data);
    trackTable = static_cast<uint8_t*>(sys::alloc(size_t(kDefaultSlots) * kSlotSize));
    if (!trackTable) return;
    memset(trackTable, 0, size_t(kDefaultSlots) * kSlotSize);
    trackSlots = kDefaultSlots;
}

int save_track_table() {
    if (!trackTable) return 1;
    return packed_file_write("tracks.rrl", trackTable, trackSlots * kSlotSize);
}

void track_copy_name(int slot, char* out, int size) {
    if (slot < 0 || slot > 9999) slot = 0;  // tables hold far fewer slots
    snprintf(out, size_t(size), "hdft%2.2d.bin", slot);
}

int find_track_slot(const disk::DiskInfo* d, const InstallState& state) {
    int freeSlot = -1;
    for (int i = 0; i < trackSlots; ++i) {
        const uint8_t* slot = trackTable + size_t(i) * kSlotSize;
        switch (get16(slot)) {
        case kSlotFree:
            if (freeSlot < 0) freeSlot = i;
            break;
        case kSlotOld:
            if (has_identify(d) && memcmp(slot + 4, identify_bytes(d), 512) == 0) return i;
            break;
        case kSlotCurrent:
            // An install_id of 0 means "none": it ties no disk to a slot.
            if (state.installId != 0 && get32(slot + 504) == state.installId) return i;
            if (has_identify(d) && memcmp(slot + 4, identify_bytes(d), 500) == 0) return i;
            break;
        default:
            break;
        }
    }
    return freeSlot >= 0 ? -(freeSlot + 1) : trackSlots;
}

uint32_t new_install_id() {
    uint64_t seed = uint64_t(time(nullptr));
    uint64_t extra = 0;
    if (getrandom(&extra, sizeof extra, GRND_NONBLOCK) != ssize_t(sizeof extra)) extra = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    seed ^= extra ^ uint64_t(getpid()) << 32 ^ uint64_t(now.tv_nsec) << 16;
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

int save_track_copy(const disk::DiskInfo* d, InstallState* state, int track) {
    if (!d || !trackTable) return -1;
    int s = find_track_slot(d, *state);
    if (s >= 0) return s < trackSlots ? 0 : -1;
    int f = -s - 1;
    uint8_t* buffer = static_cast<uint8_t*>(sys::alloc(kCopyBytes));
    if (!buffer) return -1;
    char name[24];
    track_copy_name(f, name, sizeof name);
    uint64_t base = uint64_t(track) * d->sectorsPerTrack;
    bool ok = base + kCopySectors <= 0x100000000ULL &&
              disk::disk_read(d, uint32_t(base), kCopySectors, buffer) == 0;
    if (ok && packed_file_write(name, buffer, int32_t(kCopyBytes)) != 0) {
        sys::remove(name);  // a half-written copy is worth nothing
        ok = false;
    }
    sys::release(buffer);
    if (!ok) return -1;

    uint8_t* slot = trackTable + size_t(f) * kSlotSize;
    memset(slot, 0, kSlotSize);
    put16(slot, kSlotCurrent);
    if (has_identify(d)) memcpy(slot + 4, identify_bytes(d), 500);
    uint32_t id = new_install_id();
    put32(slot + 504, id);
    state->installId = id;
    save_track_table();
    return 0;
}

int restore_track_copy(const disk::DiskInfo* d, const InstallState& state, int track) {
    if (!d || !trackTable) return -1;
    int s = find_track_slot(d, state);
    if (s < 0 || s >= trackSlots) return -1;
    char name[24];
    track_copy_name(s, name, sizeof name);
    int r = write_copy_back(d, name, track);
    if (r != 0) return r;
    memset(trackTable + size_t(s) * kSlotSize, 0, kSlotSize);
    sys::remove(name);
    save_track_table();
    return 0;
}

int restore_track_from_file(const disk::DiskInfo* d, const char* fileName, int track) {
    if (!d) return 1;
    return write_copy_back(d, fileName, track);
}

}  // namespace install
