#pragma once
// Copies of the track Varek overwrites, kept in the program directory: one packed copy
// file per installation ("hdft%2.2d.bin") and the table "tracks.rrl" that ties each copy
// to its disk (identification data) and its installation (install_id). Beside each copy
// lies its check data ("hdft%2.2d.sum", install/track_check.h).
#include <stdint.h>

#include <string>
#include <utility>

#include "config/result.h"
#include <vector>

#include "config/clock.h"
#include "config/places.h"
#include "config/user_port.h"
#include "disk/disks.h"
#include "disk/records.h"
#include "install/install_state.h"
#include "install/track_check.h"

namespace install {

constexpr int32_t kSlotSize = sizeof(disk::TrackSlot);
constexpr int32_t kDefaultSlots = 15;
constexpr uint16_t kSlotFree = disk::kTrackSlotFree;
constexpr uint16_t kSlotCurrent = disk::kTrackSlotCurrent;
constexpr uint16_t kSlotOld = disk::kTrackSlotOld;
constexpr uint32_t kCopySectors = 63;
constexpr uint32_t kCopyBytes = kCopySectors * 512;

// The table "tracks.rrl" in memory: slots() records of 516 bytes. The session holds the
// run's; what works with the copies receives it from its caller.
class TrackTable {
public:
    // A copy made through the table is dated by `clock` (none: the host's).
    explicit TrackTable(config::Places places, const config::Clock* clock = nullptr)
        : places_(std::move(places)), clock_(clock) {}
    TrackTable(const TrackTable&) = delete;
    TrackTable& operator=(const TrackTable&) = delete;
    ~TrackTable() { clear(); }

    // The places of the run: the table and its copies live in the directory of changing
    // files, beside the run lock and the move journal.
    const config::Places& places() const { return places_; }
    // The time of day for the copies' check data.
    int64_t now() const { return clock_ ? clock_->now() : config::Clock().now(); }
    const std::string& directory() const { return places_.changing(); }
    // The full path of one of the files there ("tracks.rrl", "hdft03.bin").
    std::string file(const char* name) const { return places_.file(name ? name : ""); }

    // Reads "tracks.rrl"; on any failure 15 free slots (in memory only). A slot whose copy
    // file is missing counts as free; freed() names those slots, for the user to be told.
    void load();
    const std::vector<int>& freed() const { return freed_; }
    // Writes the table back through a temporary file; 0 or the packed-file error (1
    // without a table).
    int save() const;
    // Releases the table.
    void clear();

    bool loaded() const { return data_ != nullptr; }
    int32_t slots() const { return slots_; }
    // Slot i's record; nullptr outside the table.
    uint8_t* slot(int i) { return data_ && i >= 0 && i < slots_ ? data_ + size_t(i) * kSlotSize : nullptr; }
    const uint8_t* slot(int i) const { return const_cast<TrackTable*>(this)->slot(i); }

private:
    uint8_t* data_ = nullptr;
    int32_t slots_ = 0;
    config::Places places_;
    const config::Clock* clock_;
    std::vector<int> freed_;
};

// Tells the user of the slots the last load found without their copy files.
void tell_freed_slots(const TrackTable& table, UserPort& user);

// The name of the copy file of a slot ("hdft03.bin"), into a buffer of 24 bytes at least.
void track_copy_name(int slot, char* out, int size);

// A matching slot i (0 <= i < N); else -(f + 1) for the first free slot f; else N.
int find_track_slot(const TrackTable& table, const disk::DiskHandle& disk, const InstallState& state);

// How far a matching slot can be trusted for this disk.
enum CopyTrust {
    kCopyNone,         // no slot matches (freeSlot: the first free one, or -1)
    kCopyTableFull,    // none matches and none is free
    kCopyOwn,          // the copy of the installation on the disk
    kCopyInterrupted,  // a run that installed or removed with this copy was cut short
    kCopyStale,        // matches only by identification data a disk without the product
};
struct CopyMatch {
    int trust = kCopyNone;
    int slot = -1;
    int freeSlot = -1;
    uint32_t slotId = 0;  // the install_id the slot holds
};
CopyMatch match_track_copy(const TrackTable& table, const disk::DiskHandle& disk, const InstallState& state);

// Saves the 63 sectors from track x spt into the copy file of a free slot, unless a copy
// for this disk or installation exists already. Sets state->installId for a new copy.
// 0 or -1.
int save_track_copy(TrackTable& table, const disk::DiskHandle& disk, InstallState* state, int track);

// The new copy of an installation into slot `slot` with install_id `id`: the copy file,
// its check data (state installing, `written` sectors), then the slot and the table.
// Each file goes through a temporary file. 0 or -1 (nothing left behind).
int save_new_track_copy(TrackTable& table, const disk::DiskHandle& disk, const InstallState& state, int track,
                        int slot, uint32_t id, uint32_t written);

// A stale copy is kept under another name ("hdold00.bin", its check data beside it) and
// its slot freed (in memory; the caller saves the table). 0 or -1.
int set_aside_track_copy(TrackTable& table, int slot, char* keptName, int size);

// A copy in the program directory that was made of a disk: the slot's own copy, or an
// old copy kept when it was used or set aside ("hdold00.bin").
struct DiskCopy {
    std::string file;
    int slot = -1;  // the slot's copy; -1 for a kept one
    uint32_t track = 0;
    int64_t time = 0;  // when it was made; 0 unknown (a copy without check data)
};
// The copies whose check data names this disk (and the slot that matches it, with or
// without check data), the slot's first, then the kept ones by name.
std::vector<DiskCopy> copies_of_disk(const TrackTable& table, const disk::DiskHandle& disk, const InstallState& state);

// Updates the check data of a slot's copy (when it has one): the state, and the written
// sectors raised to `written`. 0, 1 when the copy has no check data, -1 on failure.
int mark_track_copy(const TrackTable& table, int slot, uint32_t state, uint32_t written);

// Codes of restore_track_from_file beyond the packed file's.
constexpr int kRestoreReadFailed = 4;  // a sector of the disk could not be read
constexpr int kRestoreWriteFailed = 5;

struct RestoreReport {
    bool tableDiffers = false;  // the copy's partition table is not the disk's current one
    uint32_t keptSectors = 0;   // sectors of the copy left alone: now inside a partition
    bool tableSaveFailed = false;
    bool bootWritten = false;   // sector 0 got its boot code back
    char keptAs[40] = {};       // the name the used copy is kept under ("hdold00.bin")
    std::string foreign;        // "unst.foreign": both disks named
};

// Puts the saved copy back on the disk: the boot code of sector 0 and the sectors the
// installations wrote, keeping the disk's current partition table and every sector that
// now lies inside a partition. Sector 0 is written last; then the copy is kept as an
// old copy (keptAs) and its slot freed. A slot whose check data names another disk is
// not used. Done, or why not: "no_uninst_info" when there is no table, no slot or no
// readable copy; "unst.write_fail" when a sector could not be read or written;
// "unst.damaged" when the copy does not match its check data; "unst.no_check" when the
// check data could not be updated (the disk untouched); "unst.foreign" with both disks
// named when the only copy found was made of another disk. On failure the slot and file
// remain.
// The reason's words are those of `texts`.
Result restore_track_copy(const config::Catalogues& texts, TrackTable& table, const disk::DiskHandle& disk,
                          const InstallState& state, int track, RestoreReport* report = nullptr);
// A track image file put back the same way: 0, the packed file's codes (1 cannot open,
// 2 wrong format, 3 no memory), kRestoreReadFailed or kRestoreWriteFailed.
int restore_track_from_file(const disk::DiskInfo* disk, const char* fileName, int track);

// A fresh installation number: (r1 << 16) ^ r2 from a generator seeded with more than
// the time of day, so two installations in the same second differ. Never 0.
uint32_t new_install_id();

}  // namespace install
