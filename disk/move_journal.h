#pragma once
// The journal of a partition move ("move.jnl" in the program directory). A text head names
// the disk and the move and is written once, durably, before the first sector is copied.
// Behind it two slots take turns: each says how far the copy got and holds the source
// sectors that the next chunk overwrites while a restart would still read them. The newer
// whole slot counts, so a slot cut short by a crash leaves the one before it, which is
// still true: the chunk after a slot is written only once the slot is on stable storage.
//
// From version 3 a slot may be made durable while the chunk before it is still on its way
// to the disk (the two flushes overlap). Such a slot names the point where a restart
// begins (`durable`, the done of the slot before it) and holds every sector of the old
// range that its chunk overwrites, so that the chunk before it can be copied again from
// the two slots together.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "disk/disks.h"
#include "disk/handle.h"
#include "disk/identity.h"
#include "disk/records.h"
#include "platform/hostio.h"

namespace disk {

extern const char* const kMoveJournal;

// Bytes of the text head, padded with zeros.
constexpr uint32_t kMoveHeadBytes = 4096;

constexpr char kMoveSlotMagic[8] = {'V', 'R', 'K', 'M', 'S', 'L', 'O', 'T'};

// The first of a slot's sectors; the held source sectors follow it.
struct MoveSlotHead {
    char magic[8];   // kMoveSlotMagic
    Le32 sequence;   // 1, 2, ... in the order written
    Le32 done;       // sectors copied
    Le32 state;      // 0 copying, 1 copied
    Le32 heldLba;    // the first source sector held behind the head
    Le32 heldCount;  // how many
    Le32 durable;    // version 3: where a restart begins (<= done); version 2: 0
    Le64 check;  // of the bytes in front of it and the held sectors
};
static_assert(sizeof(MoveSlotHead) == 40 && alignof(MoveSlotHead) == 1 && offsetof(MoveSlotHead, sequence) == 8 &&
                  offsetof(MoveSlotHead, heldLba) == 20 && offsetof(MoveSlotHead, check) == 32,
              "move journal slot head");

// The version new journals are written in. Version 4 is version 3 with a check of the
// slots that is quicker to compute.
constexpr int kMoveJournalVersion = 4;

struct MoveJournal {
    int version = kMoveJournalVersion;
    int32_t diskIndex = 0;
    uint64_t diskSectors = 0;
    std::string diskSerial;
    bool hasIdentity = false;  // journals of earlier versions name the disk by size and serial only
    DiskIdentity identity;
    int32_t id = 0;
    uint32_t oldFirst = 0, oldLast = 0, newFirst = 0, newLast = 0;
    bool forward = true;
    uint32_t chunk = 0;
    uint32_t capacity = 0;  // sectors a slot can hold
    uint32_t done = 0;  // read back: where the copy goes on (every sector before it is on the disk)
    bool copied = false;
    // From the newest slot: its number and the source sectors it holds (with those of the
    // slot before it where the copy goes on from there), one range.
    uint32_t sequence = 0;
    uint32_t heldLba = 0;
    std::vector<uint8_t> held;
};

// 0 read; 1 no journal; 2 damaged (it stays where it is).
int read_move_journal(const std::string& path, MoveJournal* out);

// Names the journal's disk: its identity, and the size and serial earlier versions read.
void set_move_disk(MoveJournal* journal, const DiskHandle& disk);
// Whether the journal names this disk.
bool move_journal_names(const MoveJournal& journal, const DiskHandle& disk);
// The disk of `table` the journal names; an empty handle when none of them is it.
DiskHandle move_journal_disk(DiskTable& table, const MoveJournal& journal);

// Whether a waiting journal keeps every other writer off the disk: true when it names
// that disk or cannot be read (whose disk it is, is then unknown). For no disk, any
// journal does: its disk is not there.
bool move_journal_blocks(const DiskHandle& disk, const std::string& path);
// When the disk at the journal's index is not its disk: both named (in the catalogue's
// code page, an argument of a catalogue text); else empty.
std::string move_journal_mismatch(const config::Catalogues& texts, const DiskTable& table, const MoveJournal& journal);

// Writes the journal and records the copy's progress in its slots.
class MoveJournalFile {
public:
    MoveJournalFile() = default;
    MoveJournalFile(const MoveJournalFile&) = delete;
    MoveJournalFile& operator=(const MoveJournalFile&) = delete;
    ~MoveJournalFile();

    // A new journal for `j` (the head; the slots follow it) put in place durably; with
    // `exclusive` an existing one, another move's, is never replaced. Then kept open.
    bool create(const std::string& path, const MoveJournal& j, bool exclusive);
    // The journal `j` was read from, to go on with; false when it cannot be opened.
    bool reopen(const std::string& path, const MoveJournal& j);
    // The next slot, on stable storage before it returns: progress, where a restart begins
    // (version 3; else done) and the held sectors, given in up to two pieces that follow
    // each other from heldLba.
    bool commit(uint32_t done, bool copied, uint32_t heldLba, const uint8_t* held, uint32_t heldCount,
                uint32_t durable = UINT32_MAX, const uint8_t* more = nullptr, uint32_t moreCount = 0);
    // commit in two halves, so that the caller may work while the slot is flushed: the slot
    // written, then (from any one thread) flushed; it counts once sync succeeds.
    // `heldCheck`: held_check of the held sectors, worked out beforehand.
    bool write(uint32_t done, bool copied, uint32_t heldLba, const uint8_t* held, uint32_t heldCount,
               uint32_t durable = UINT32_MAX, const uint8_t* more = nullptr, uint32_t moreCount = 0,
               const uint64_t* heldCheck = nullptr);
    // The check of held sectors, given in pieces (whole sectors) that follow each other:
    // the same whatever the pieces, so a caller may work it out while it waits.
    uint64_t held_check(const hostio::Piece* pieces, int count) const;
    bool sync();
    void close();

private:
    int fd_ = -1;
    uint32_t sequence_ = 0;
    bool written_ = false;  // a slot written, not yet flushed
    uint32_t capacity_ = 0;
    int version_ = kMoveJournalVersion;
    std::vector<uint8_t> slot_;
};

}  // namespace disk
