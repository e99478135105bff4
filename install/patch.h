#pragma once
// The boot-sector patch: the boot program of a partition boot sector, or of a 512-byte
// boot sector file, is replaced by one this system carries, and the sector is marked as
// patched. "DOS" for FAT12/16 sectors that start two DOS system files, "WinNT setup" for
// FAT sectors that start the NT loader (it also writes the companion "bootsect.dat").
// Free of the toolkit; readable as C++17 (the patch dialog includes it).
#include <stdint.h>

#include "config/places.h"
#include "config/user_port.h"
#include "disk/handle.h"

namespace install {

class TrackTable;

struct InstallState;

struct PatchType {
    const char* name;
    bool (*check)(const uint8_t* sector);  // true when the patch applies
    // false: a file that goes with the patch (in the places' directory of changing files)
    // was not written
    bool (*apply)(uint8_t* sector, const config::Places& places);
};
constexpr int kPatchTypes = 2;
extern const PatchType patchTypes[kPatchTypes];  // "DOS", "WinNT setup"

bool dos_check(const uint8_t* sector);
bool dos_apply(uint8_t* sector, const config::Places& places);
bool nt_check(const uint8_t* sector);
// Also writes "bootsect.dat" into the directory of changing files; false when that fails
// (the sector is patched all the same: the companion serves the NT loader's own menu).
bool nt_apply(uint8_t* sector, const config::Places& places);

constexpr const char* kCompanionFile = "bootsect.dat";
// The companion sector for a patched sector: the "$LDR$" loader with the sector's OEM
// name and BPB (bytes 3-61).
void companion_sector(const uint8_t* patched, uint8_t out[512]);

// The sources of the patch dialog: the partitions named by Varek's boot entries, and
// last "a file".
class OsNames {
public:
    static constexpr int kMaxItems = 24;
    static constexpr uint32_t kFileValue = 0xAABB;
    static constexpr uint32_t kSectorValue = 0xAABC;  // the boot sector at PatchRequest::sector
    static constexpr int kNameBytes = 24;

    // `sector`: the partition's first sector, where the item names a partition.
    void add(const char* name, uint32_t value, uint32_t sector = 0);  // ignored once full
    int32_t count() const { return count_; }
    // At most maxLength characters of the name, with a NUL only when fewer were copied;
    // empty for an index outside 0 ... count - 1.
    void getText(char* buffer, int32_t index, int32_t maxLength) const;
    uint32_t value(int32_t index) const;  // kFileValue outside the list
    uint32_t sector(int32_t index) const;  // 0 outside the list

private:
    struct Item {
        char name[kNameBytes + 1];
        uint32_t value;
        uint32_t sector;
    };
    Item items_[kMaxItems] = {};
    int32_t count_ = 0;
};

// The first sector of partition `unit` (its number in Varek's partition list) as the
// partition layout reads the disk: the list's item, or on a disk without a list the MBR's
// entry of that number, or an MBR entry the list lacks. False when there is none. `state`
// is scratch space.
bool partition_start(const disk::DiskHandle& disk, uint32_t unit, InstallState* state, uint32_t* start);

// The sources of a disk: for kinds 2 and 3 the boot entries in use (a name that is
// neither empty nor begins with '@', not hidden, naming a partition-list item with
// sectors), each with its partition index; then the file item with `fileText`.
void fill_os_names(const disk::DiskHandle& disk, const char* fileText, OsNames* names);

// Outcomes of run_patch.
enum PatchResult : int {
    kPatched = 0,
    kPatchFileError = 1,   // "Patch.err.file" (or the short-file text) shown
    kPatchReadError = 2,   // the partition's sector could not be read; nothing shown
    kPatchNothing = 3,     // "Patch.nothing" shown
    kPatchWriteError = 4,  // the patched sector could not be written or read back
    kPatchDeclined = 5,    // the confirmation was answered No
    kPatchBadSource = 6,   // no such partition on this disk
};

struct PatchRequest {
    disk::DiskHandle disk;  // the disk of a partition, or whose geometry a file is compared with
    uint32_t source = OsNames::kFileValue;  // a partition-list index, kFileValue or kSectorValue
    uint32_t sector = 0;                    // for kSectorValue: a partition's first sector
    bool locked = false;                    // the caller holds the disk's run lock
    const char* fileName = nullptr;         // for the file source
    int type = 0;                           // index into patchTypes
    bool confirm = false;                   // ask "Patch.write?" before writing
    // The sector's geometry (BPB sectors per track and heads) against the BIOS's for the
    // disk: always for a partition, for a file only when set (a file may be meant for
    // another machine); a different one is put in (1), left (0) or asked about (-1).
    bool compareGeometry = false;
    int fixGeometry = -1;
};

// Reads the sector, checks and applies the patch, writes it back where it came from and
// reads it back; tells the user through `user` how it went. The disk's run lock lies
// beside `tracks`.
int run_patch(TrackTable& tracks, UserPort& user, const PatchRequest& request);

}  // namespace install
