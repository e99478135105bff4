#pragma once
// Copies of the track Varek overwrites, kept in the program directory: one packed copy
// file per installation ("hdft%2.2d.bin") and the table "tracks.rrl" that ties each copy
// to its disk (identification data) and its installation (install_id).
#include <stdint.h>

#include "disk/disks.h"
#include "install/install_state.h"

namespace install {

constexpr int32_t kSlotSize = 516;
constexpr int32_t kDefaultSlots = 15;
constexpr uint16_t kSlotFree = 0;
constexpr uint16_t kSlotCurrent = 0xBB44;
constexpr uint16_t kSlotOld = 0xAA55;
constexpr uint32_t kCopySectors = 63;
constexpr uint32_t kCopyBytes = kCopySectors * 512;

// The table in memory: trackSlots records of 516 bytes.
extern uint8_t* trackTable;
extern int32_t trackSlots;

// Start-up step: reads "tracks.rrl"; on any failure 15 free slots (in memory only).
void load_track_table();
// Writes the table back; 0 or the packed-file error.
int save_track_table();
// Releases the table (end of the program, tests).
void free_track_table();

// The name of the copy file of a slot ("hdft03.bin"), into a buffer of 24 bytes at least.
void track_copy_name(int slot, char* out, int size);

// A matching slot i (0 <= i < N); else -(f + 1) for the first free slot f; else N.
int find_track_slot(const disk::DiskInfo* disk, const InstallState& state);

// Saves the 63 sectors from track x spt into the copy file of a free slot, unless a copy
// for this disk or installation exists already. Sets state->installId for a new copy.
// 0 or -1.
int save_track_copy(const disk::DiskInfo* disk, InstallState* state, int track);

// Puts the saved copy back on the disk: 0; -1 no table or no slot; 1, 2, 3 the packed-file
// errors; 5 a sector write failed (slot and file kept for another try).
int restore_track_copy(const disk::DiskInfo* disk, const InstallState& state, int track);
int restore_track_from_file(const disk::DiskInfo* disk, const char* fileName, int track);

// A fresh installation number: (r1 << 16) ^ r2 from a generator seeded with more than
// the time of day, so two installations in the same second differ. Never 0.
uint32_t new_install_id();

}  // namespace install
