#pragma once
// Moving a partition: every sector copied to the new range on the same disk, then the
// partition's range changed in the layout. The copy runs as a long operation in chunks
// of a mebibyte. Ranges that do not overlap are copied from the first sector up; where
// they overlap, the copy starts at the end the partition moves towards. A journal in the
// program directory records how far the copy got, and holds the source sectors that a
// chunk overwrites while a restart would still read them, on stable storage before the
// chunk is written; after a crash the move is finished from it.
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "config/clock.h"
#include "config/places.h"
#include "config/user_port.h"
#include "disk/move_journal.h"
#include "partitions/extent.h"
#include "partitions/disk_operator.h"

namespace partitions {

// The placements of the move dialog (its radio values).
enum MovePlace : int { kMoveBefore = 0, kMoveAfter = 1, kMoveStart = 2, kMoveEnd = 3 };

// The new range for a placement; target is the partition of "before" and "after".
// Logical partitions keep one track free in front of each logical partition for its EBR.
void move_range(const EXTENT_CONFIG& layout, const EXTENT& moved, int place, const EXTENT* target,
                uint32_t* first, uint32_t* last);

// Why a new range is refused: 0 allowed, else the message key.
const char* move_refusal(const EXTENT_CONFIG& layout, const EXTENT& moved, uint32_t first,
                         uint32_t last);

// The partitions of both levels, in display order, that the new range meets, without the
// moved partition and its extended partition; up to 8 in out, the number of all in the
// result.
int move_overlaps(const EXTENT_CONFIG& layout, const EXTENT& moved, uint32_t first, uint32_t last,
                  const EXTENT* out[8]);
// "Move.cross", the unit characters of the overlapped partitions, "Move.ask".
std::string move_overlap_question(const config::Catalogues& texts, const EXTENT* const* overlaps, int count);

// The journal (disk/move_journal.h) in the program directory.
using disk::kMoveJournal;
using disk::MoveJournal;
using disk::read_move_journal;
// Its full path: beside the run lock and the track copies, in the run's directory of
// changing files.
std::string move_journal_path(const config::Places& places);

class MOVE_OPERATOR : public DISK_OPERATOR {
public:
    EXTENT* partition;
    EXTENT_CONFIG* layout;
    uint8_t stage = 0;  // 0 start, 1 copying, 2 finishing
    uint32_t newFirst, newLast;
    uint32_t done = 0, total = 0, chunk = 0;
    uint32_t failures = 0;  // sectors that could not be read (the move went on)

    // The journal and the undo save of the table go to the run's `places`.
    MOVE_OPERATOR(const config::Places& places, const config::Clock& clock, EXTENT* partition, EXTENT_CONFIG* layout,
                  uint32_t newFirst, uint32_t newLast);
    ~MOVE_OPERATOR() override;
    int32_t step(int what) override;
    uint64_t bytesDone() const override { return uint64_t(done - resumedAt_) * 512; }

    // Where the journal goes (move_journal_path of the places) and the table's undo save
    // (undo_directory); the disk (the one the layout was loaded from unless told
    // otherwise), which the journal names; whether the finished layout is saved to the
    // disk at once (the subcommands) or left to the editor.
    std::string journalPath;
    std::string undoDirectory;
    config::Clock clock;  // dates the table's undo save
    disk::DiskHandle disk;
    bool saveLayout = false;
    // Continues the copy that a journal describes.
    void resumeFrom(const MoveJournal& journal);

private:
    int32_t start();
    int32_t copyStep();
    int32_t finish();
    bool commit(bool copied, uint32_t heldLba = 0, const uint8_t* held = nullptr, uint32_t heldCount = 0,
                const uint8_t* more = nullptr, uint32_t moreCount = 0, bool overlapped = false,
                const uint64_t* heldCheck = nullptr);
    void predictNextSlot();
    bool overlappedCommits() const;
    bool overlapping() const { return distance_ < total; }
    bool readChunk(uint32_t source, uint32_t n);
    void overlayHeld(uint32_t source, uint32_t n);
    void prefetch();
    bool heldByResumed(uint32_t destination, uint32_t n) const;
    bool writeChunk(uint32_t destination, uint32_t n);
    disk::MoveJournalFile journal_;
    // The disk's flush and the journal's, side by side, one thread each for the whole copy.
    class Worker;
    std::unique_ptr<Worker> flusher_, syncer_;
    MoveJournal resumed_journal_;
    bool forward_ = true;
    bool journalOpen_ = false;
    bool resumed_ = false;
    bool stopAsked_ = false;
    uint32_t committed_ = 0;
    uint32_t restart_ = 0;  // where a restart from the journal would begin
    uint32_t chunksSinceCommit_ = 0;
    bool committedInRun_ = false;  // a slot was written by this run
    bool unflushed_ = true;  // the disk may hold writes no flush has covered yet
    uint32_t distance_ = 0;
    uint32_t resumedAt_ = 0;
    uint8_t* buffer_ = nullptr;
    // The next chunk's source, read while the journal was flushed.
    uint8_t* spare_ = nullptr;
    uint32_t nextSource_ = 0, nextCount_ = 0;
    bool prefetched_ = false;
    // The chunk being copied; and the check of the next slot's held sectors, worked out
    // while the flushes ran, for the sectors it names.
    uint32_t chunkSource_ = 0, chunkCount_ = 0;
    bool predicted_ = false;
    uint32_t predictedFirst_ = 0, predictedCount_ = 0;
    uint64_t predictedCheck_ = 0;
    // The source sectors of the chunk before that the next chunk's write covers.
    std::vector<uint8_t> edge_;
    uint32_t oldFirst_ = 0, oldLast_ = 0;
};

// A journal waiting in the program directory: asks whether to finish the move and does,
// saving the layout, the copy driven by the port (the progress dialog of the text
// interface, the terminal's progress line). Nothing is copied unless the journal's partition is still where the
// journal says. Done when nothing waits or the move was finished; stopped when declined;
// else the failure, told ("Move.journal" for a damaged journal, "Move.otherdisk",
// "Move.nodisk", "Prtn.cutshort", "Move.gone", the move's own), but for a layout that
// cannot be read ("Harderr", not told).
Result finish_pending_move(disk::DiskTable& disks, UserPort& port, const config::Places& places,
                           const config::Clock& clock);
// After the editor closed: the journal of a move made in it goes unless the table on the
// disk still points at the old place, which the copy overwrote (then the next start saves
// the table at the new place).
void settle_edited_move(disk::DiskTable& disks, const std::string& path);
// Gives a waiting move up after a question: the journal goes, nothing is copied. Done
// when it is gone (or nothing waits); stopped when declined; "CLI.journalkept", not told,
// when it could not be removed.
Result discard_pending_move(UserPort& port, const std::string& path);

}  // namespace partitions
