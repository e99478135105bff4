#pragma once
// The check data kept beside each saved track copy ("hdftNN.sum"): what the way back
// needs besides the copy itself. The copy and the table keep their formats, so copies
// made without check data still restore.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "disk/disks.h"
#include "disk/handle.h"
#include "disk/identity.h"

namespace install {

class TrackTable;

// Where the installation that owns the copy stands. A run killed in between leaves its
// state behind for the next run.
enum : uint32_t {
    kCheckInstalling = 1,  // the copy is saved; the track may be partly written
    kCheckInstalled = 2,   // the installation was written and read back
    kCheckRemoving = 3,    // the copy is being written back
};

struct TrackCheck {
    char magic[8];  // "VSTRKCHK"
    uint32_t version;
    uint32_t state;
    uint32_t track;
    uint32_t spt;
    uint64_t totalSectors;
    uint32_t installId;
    uint32_t written;  // sectors from the track's first that installations wrote, at most
    int64_t time;      // seconds since 1970 when the copy was made
    uint32_t copyLength;
    uint32_t hasIdentify;
    uint8_t copySha[32];  // of the unpacked copy
    uint8_t identify[500];
    uint8_t pad[4];
    uint8_t sector0[512];  // the disk's sector 0 before the first installation
    disk::IdentityRecord disk;  // the disk the copy was made of (version 2; zero in version 1)
    uint8_t selfSha[32];   // of everything in front of it
};
static_assert(sizeof(TrackCheck) == 1264);
static_assert(offsetof(TrackCheck, totalSectors) == 24 && offsetof(TrackCheck, copySha) == 56 &&
              offsetof(TrackCheck, sector0) == 592 && offsetof(TrackCheck, disk) == 1104 &&
              offsetof(TrackCheck, selfSha) == 1232);
// Version 1 (still read) ends after sector0 with its checksum, at 1104.
constexpr size_t kTrackCheckV1Bytes = 1136;

// "hdft03.sum" for slot 3.
void track_check_name(int slot, char* out, int size);

// 0 read and sound; 1 missing; 2 damaged (wrong size, magic or its own checksum).
int load_track_check(const TrackTable& table, int slot, TrackCheck* check);
// The same for any file name (a kept copy's "hdold00.sum").
int load_track_check_file(const char* name, TrackCheck* check);
// Through a temporary file, flushed and renamed over; 0 or -1. Always the newest version.
int save_track_check(const TrackTable& table, int slot, TrackCheck* check);

// The disk the check data was made for: version 2 names it; version 1 knew only the
// identification data and the size.
disk::DiskIdentity track_check_disk(const TrackCheck& check);
// Whether the check data belongs to the disk.
bool track_check_fits(const TrackCheck& check, const disk::DiskHandle& disk);
// Both disks named, for check data that does not fit (in the catalogue's code page, an
// argument of a catalogue text).
std::string track_check_mismatch(const config::Catalogues& texts, const TrackCheck& check, const disk::DiskHandle& disk);

// Writes a file through `temp` (flushed, then renamed over `name`): packed (the track
// copies' and the table's format) or as the bytes stand. 0, or the packed-file error
// (1 cannot write, 3 no memory).
int write_file_safely(const char* name, const char* temp, const void* data, int32_t length, bool packed);

}  // namespace install
