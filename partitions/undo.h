#pragma once
// The way back from a partition save: before the first sector of a save is written, the
// sectors it overwrites and what it will write there go into a file in the program
// directory (through a temporary file, flushed and renamed). The last ten saves of each
// disk are kept. Undoing the last save puts its sectors back once they still hold what
// that save wrote.
#include <stdint.h>

#include <string>
#include <vector>

#include "config/clock.h"
#include "config/places.h"
#include "disk/identity.h"
#include "partitions/extent.h"

namespace partitions {

constexpr int kUndoKept = 10;

struct UndoRecord {
    uint32_t lba = 0, count = 0;
    std::vector<uint8_t> before, after;
};
// A save that moved a partition's data.
struct UndoMove {
    bool moved = false;
    int32_t id = -1;  // -1: not known
    uint32_t oldFirst = 0, newFirst = 0, sectors = 0;
};
struct UndoSave {
    uint32_t sequence = 0;
    UndoMove move;
    int64_t time = 0;  // seconds since 1970
    std::string file;
    std::vector<UndoRecord> records;
    bool hasDisk = false;  // the save names the disk it was made on (all but the first form)
    disk::DiskIdentity disk;
};
// Saves under the disk's name that were made on another disk (or name none): never undone.
struct UndoForeign {
    int count = 0;
    uint32_t newest = 0;  // the newest one's number
    std::string why;      // both disks named
};

// The directory of the undo saves: the run's directory of changing files.
std::string undo_directory(const config::Places& places);

class UndoJournal : public SaveJournal {
public:
    // The saves lie in `directory` (undo_directory of the run's places), dated by `clock`.
    UndoJournal(std::string directory, config::Clock clock)
        : directory_(std::move(directory)), clock_(std::move(clock)) {}
    // Reads the sectors of the plan and keeps them with the plan; 0, or -1 when they could
    // not be read or the file could not be written (the save then writes nothing).
    int32_t keep(const disk::DiskHandle& disk, const std::vector<SectorImage>& plan) override;
    const std::string& file() const { return file_; }
    // The save moves a partition's data: its undo is refused (setup move back is the way).
    void noteMove(int32_t id, uint32_t oldFirst, uint32_t newFirst, uint32_t sectors) {
        move_ = {true, id, oldFirst, newFirst, sectors};
    }

private:
    UndoMove move_;
    std::string directory_;
    config::Clock clock_;
    std::string file_;
};

// The kept saves of a disk (files named by its identity_key), newest first. Files that do
// not read back whole are left out and counted in *damaged, those of another disk in
// *foreign (its reason in the words of `texts`).
std::vector<UndoSave> list_undo(const config::Catalogues& texts, const std::string& directory, const disk::DiskHandle& disk,
                                int* damaged = nullptr, UndoForeign* foreign = nullptr);

// Reads a kept save of the disk named `key` from the bytes of its file; false when they
// are not one whole, undamaged save of that disk.
bool parse_undo_file(const std::vector<uint8_t>& data, const std::string& key, UndoSave* save);

// Whether the newest kept save of the disk was cut short: some of its sectors hold what it
// wrote and others still what they held before (a kill between two writes).
bool undo_cut_short(const std::string& directory, const disk::DiskHandle& disk);

enum UndoResult : int32_t {
    kUndone = 0,
    kUndoNothing = -1,   // no save kept for this disk
    kUndoChanged = -2,   // a sector no longer holds what the save wrote (*changed)
    kUndoBusy = -3,      // another program is saving or undoing
    kUndoUnreadable = -4,
    kUndoForeign = -5,   // the newest save under the disk's name was made on another disk
};
// Puts back the newest kept save and removes it from the list. A sector that already holds
// its before-image counts as put back (a run that was cut short can be repeated). Else the
// status of the failed write.
int32_t undo_last(const config::Catalogues& texts, const std::string& directory, const disk::DiskHandle& disk,
                  uint32_t* changed = nullptr, UndoForeign* foreign = nullptr);

}  // namespace partitions
