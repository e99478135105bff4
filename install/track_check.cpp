#include "install/track_check.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "archive/archive.h"
#include "install/track_backup.h"
#include "platform/hostio.h"
#include "platform/sysio.h"
#include "config/sha256.h"

namespace install {

namespace {

constexpr char kMagic[8] = {'V', 'S', 'T', 'R', 'K', 'C', 'H', 'K'};

bool flush_file(const char* name) {
    int h = sys::open_read(name);
    if (h < 0) return false;
    bool ok = sys::flush(h) == 0;
    if (sys::close(h) != 0) ok = false;
    return ok;
}

}  // namespace

void track_check_name(int slot, char* out, int size) {
    if (slot < 0 || slot > 9999) slot = 0;
    snprintf(out, size_t(size), "hdft%2.2d.sum", slot);
}

int write_file_safely(const char* name, const char* stem, const void* data, int32_t length, bool packed) {
    // A name of its own, made new: nothing planted under the stem is written through.
    const std::string unique = hostio::reserve_unique(stem);
    if (unique.empty()) return 1;
    const char* temp = unique.c_str();
    int r = 0;
    if (packed) {
        r = packed_file_write(temp, data, length);
    } else {
        int h = sys::create(temp);
        if (h < 0) return 1;
        bool ok = sys::write(h, data, uint32_t(length)) == length;
        if (sys::flush(h) != 0) ok = false;
        if (sys::close(h) != 0) ok = false;
        r = ok ? 0 : 1;
    }
    if (r == 0 && packed && !flush_file(temp)) r = 1;
    if (r == 0 && sys::rename_over(temp, name) != 0) r = 1;
    if (r != 0) sys::remove(temp);
    return r;
}

int load_track_check_file(const char* name, TrackCheck* check) {
    if (sys::file_kind(name) == 0) return 1;
    int h = sys::open_read(name);
    if (h < 0) return 2;
    uint8_t bytes[sizeof(TrackCheck) + 1];
    const int32_t n = sys::read(h, bytes, sizeof bytes);
    sys::close(h);
    memset(check, 0, sizeof *check);
    uint8_t digest[32];
    if (n == int32_t(sizeof(TrackCheck))) {
        memcpy(check, bytes, sizeof *check);
        if (memcmp(check->magic, kMagic, 8) != 0 || check->version != 2) return 2;
        sha256(check, offsetof(TrackCheck, selfSha), digest);
        return memcmp(digest, check->selfSha, 32) == 0 ? 0 : 2;
    }
    // Version 1: the same fields up to the disk record, then its checksum.
    constexpr size_t kV1Sha = offsetof(TrackCheck, disk);
    if (n != int32_t(kTrackCheckV1Bytes)) return 2;
    memcpy(check, bytes, kV1Sha);
    memcpy(check->selfSha, bytes + kV1Sha, sizeof check->selfSha);
    if (memcmp(check->magic, kMagic, 8) != 0 || check->version != 1) return 2;
    sha256(bytes, kV1Sha, digest);
    return memcmp(digest, check->selfSha, 32) == 0 ? 0 : 2;
}

int load_track_check(const TrackTable& table, int slot, TrackCheck* check) {
    char name[24];
    track_check_name(slot, name, sizeof name);
    return load_track_check_file(table.file(name).c_str(), check);
}

disk::DiskIdentity track_check_disk(const TrackCheck& check) {
    disk::DiskIdentity id;
    if (check.version >= 2 && disk::read_identity_record(check.disk, &id)) return id;
    // What a version 1 file knew, read as the disk record it came from.
    disk::DiskInfo d{};
    d.totalSectorsLow = uint32_t(check.totalSectors);
    d.totalSectorsHigh = uint32_t(check.totalSectors >> 32);
    if (check.hasIdentify) {
        d.flags = disk::kHasIdentify;
        memcpy(d.identify, check.identify, sizeof check.identify);
    }
    return disk::recorded_identity(&d);
}

bool track_check_fits(const TrackCheck& check, const disk::DiskHandle& disk) {
    const disk::DiskInfo* d = disk.info();
    const disk::DiskIdentity& now = disk.identity();
    disk::DiskIdentity recorded;
    bool fits;
    if (check.version >= 2 && disk::read_identity_record(check.disk, &recorded)) {
        fits = disk::same_disk(recorded, now);
    } else {
        // The identification data and the size, as they were then.
        fits = d && check.totalSectors == d->totalSectors() &&
               (!check.hasIdentify ||
                ((d->flags & disk::kHasIdentify) && memcmp(check.identify, d->identify, sizeof check.identify) == 0));
    }
    return fits;
}

std::string track_check_mismatch(const config::Catalogues& texts, const TrackCheck& check, const disk::DiskHandle& disk) {
    // Shown as an argument of a catalogue text.
    return disk::identity_mismatch(texts, track_check_disk(check), disk.identity(), true);
}

int save_track_check(const TrackTable& table, int slot, TrackCheck* check) {
    memcpy(check->magic, kMagic, 8);
    check->version = 2;
    sha256(check, offsetof(TrackCheck, selfSha), check->selfSha);
    char name[24], temp[24];
    track_check_name(slot, name, sizeof name);
    snprintf(temp, sizeof temp, "hdft%2.2d.stm", slot < 0 || slot > 9999 ? 0 : slot);
    return write_file_safely(table.file(name).c_str(), table.file(temp).c_str(), check,
                             int32_t(sizeof *check), false) == 0 ? 0 : -1;
}

}  // namespace install
