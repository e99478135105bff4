#pragma once
// The partition layout of one hard disk: units 0-35 (ids u x 100), each possibly an
// extended partition holding a chain of logical partitions (ids u x 100 + n). Read from
// the disk's master boot record and extended boot records, or from Varek's configuration
// block when the disk carries one, and written back to all of them.
#include <stdint.h>

#include <vector>

#include "config/result.h"
#include "disk/disks.h"
#include "disk/handle.h"

namespace partitions {

constexpr int32_t kExtentExtended = 1;  // extended partition owning its chain
constexpr int32_t kExtentLogical = 2;
// A unit the MBR holds that the configuration block's list does not: shown, protected from
// being overwritten, and listed when the layout is saved.
constexpr int32_t kExtentNotListed = 4;
// A list entry over sectors that the MBR gives another partition.
constexpr int32_t kExtentConflict = 8;
constexpr int kMaxUnits = 36;
// A chain stops at the 99th logical partition, so logical ids stay below the next unit.
constexpr int kMaxLogical = 99;

class EXTENT {
public:
    EXTENT* prev;
    EXTENT* next;
    uint32_t first;  // first data sector; a logical partition's EBR lies before it
    uint32_t last;   // inclusive
    int32_t id;
    int32_t type;
    int32_t flags;
    int32_t mbrSlot;  // 0-3, or -1
    EXTENT* children;  // logical partitions, by id (extended partitions only)
    EXTENT* parent;
    // Where the layout was read from the disk: the sectors the partition had then and, for
    // a logical partition, the EBR that held it. A save leaves that EBR where it is while
    // the partition keeps those sectors. All 0 for a partition made in this run.
    uint32_t readFirst = 0, readLast = 0, ebr = 0;

    EXTENT();
    // Copies all ten fields; the children list is shared with the original, so only one
    // of the two may keep it (clear `children` of the other before it is destroyed).
    EXTENT(const EXTENT& other) = default;
    EXTENT& operator=(const EXTENT& other) = default;
    // Destroys its logical partitions.
    ~EXTENT();

    bool isExtended() const { return flags & kExtentExtended; }
    bool isLogical() const { return flags & kExtentLogical; }
    bool notListed() const { return flags & kExtentNotListed; }
};

// Why a chain stopped, for the report of a load.
enum ChainEnd : int32_t {
    kChainEnd = 0,         // link 0: the last EBR
    kChainReadFailed,      // sector unreadable
    kChainNoSignature,     // no 0xAA55
    kChainLoop,            // link to an EBR already read
    kChainOutside,         // link outside the disk or the extended partition
    kChainTooLong,         // 99 logical partitions read
    kChainBadEntry,        // a logical partition beyond the 32-bit sector range
};
const char* chain_end_text(int32_t why);

// Why a save refused to write anything.
enum SaveRefusal : int32_t {
    kSaveOk = 0,
    kSaveEbrOnData,    // an extended boot record would land on partition data
    kSaveBlockOnData,  // the new configuration block would land on a partition
    kSaveOutside,      // a logical partition outside its extended partition
    kSaveUnreadable,   // the disk's first sectors cannot be read
    kSaveNoDisk,
    kSaveNoUndo,       // the before-images could not be kept
    kSaveConflict,     // a list entry lies on a partition the MBR holds (see `conflicts`)
    kSaveSectorsUsed,  // a new configuration block would overwrite what sectors 1-2 hold
};
// The catalogue key that says why (the refused partition's name as its argument where
// there is one); nullptr for kSaveOk.
const char* save_refusal_key(int32_t why);

// One write of a save: the sectors at lba as they will be.
struct SectorImage {
    uint32_t lba;
    uint32_t count;  // 1 or 2
    uint8_t bytes[1024];
};

// Keeps what a save is about to overwrite, before the first sector is written; not 0
// refuses the save.
class SaveJournal {
public:
    virtual ~SaveJournal() = default;
    virtual int32_t keep(const disk::DiskHandle& disk, const std::vector<SectorImage>& plan) = 0;
};

class EXTENT_CONFIG {
public:
    EXTENT* units;
    const disk::DiskInfo* disk;
    // The disk it was loaded from, as its table handed it (empty for a layout made by hand).
    disk::DiskHandle handle;
    uint8_t flags;  // kRedraw, kChanged, kMoved

    static constexpr uint8_t kRedraw = 1;
    static constexpr uint8_t kChanged = 2;
    // A partition's sectors were copied to its new place: until the layout is saved, its
    // entry on the disk points to where its data no longer is whole.
    static constexpr uint8_t kMoved = 4;

    EXTENT_CONFIG();
    ~EXTENT_CONFIG();
    EXTENT_CONFIG(const EXTENT_CONFIG&) = delete;
    EXTENT_CONFIG& operator=(const EXTENT_CONFIG&) = delete;

    // Negative on failure (no disk: -1; the result of read_install_state), else the kind
    // of the disk (0-3); the model then holds the layout.
    int32_t load(const disk::DiskHandle& target);
    // Chains first, then the configuration block, sector 0 last; each write is read
    // back. Done, or why not: "Prtn.writefail" with the BIOS status of the first sector
    // write (or read-back) that failed, where the save stopped; nothing was written for
    // the rest: the layout refused (its key, see `refusal`), "Prtn.refuse.undo" when the
    // journal could not keep the before-images, "Prtn.refuse.read" when the disk is not
    // there or cannot be read.
    Result save(const disk::DiskHandle& target, SaveJournal* journal = nullptr);
    // The sectors a save would write, in order; nothing is written. Same results.
    Result planSave(const disk::DiskHandle& target, std::vector<SectorImage>* plan);
    // Whether the layout can be written, or the refusal (see `refusal`).
    Result checkSave(uint32_t sectorsPerTrack, bool newBlock);
    // The sector of the EBR that holds logical partition l of extended partition ext
    // (`firstOne`: l comes first in the chain) when the layout is saved.
    static uint64_t ebrOf(const EXTENT* ext, const EXTENT* l, bool firstOne, uint32_t sectorsPerTrack);
    // Whether a save of a disk without a configuration block needs one: some unit has no
    // MBR entry, so only the block's list can hold it.
    bool needsBlock();

    // Id of the extent covering the cylinder; -1 two partitions claim it, -2 none, -3
    // the cylinder is outside the disk. *found gets the extent (or none).
    int32_t extentAtCylinder(int32_t cylinder, EXTENT** found = nullptr);
    int32_t firstFreeId();
    // Copies the extent into the list (head may be &units or &ext->children) after every
    // extent with an id not above its own; returns the copy (none without memory).
    EXTENT* insertCopy(EXTENT** head, const EXTENT& extent);
    void renumberChildren(EXTENT* extended);
    EXTENT* extentAt(int32_t index);
    int32_t indexOfId(int32_t id);
    int32_t countExtents();
    // Boot indicator 0 and the CHS triples of first and last, from the disk's geometry.
    void fillEntry(uint8_t entry[16], uint32_t first, uint32_t last);

    // Destroys every extent.
    void clear();
    EXTENT* findId(int32_t id);
    // Unlinks an extent from its list and destroys it (with its logical partitions).
    void remove(EXTENT** head, EXTENT* extent);

    // How the chains of the last load ended: one value per extended unit, by unit number
    // (kChainEnd for units without a chain).
    int32_t chainEnds[kMaxUnits];
    // The last refusal and the id of the partition it names (-1 none); refused() is its
    // failure, the partition named as its message names it.
    int32_t refusal = kSaveOk;
    int32_t refusalId = -1;
    Result refused();
    // The MBR slot whose entry carries the boot flag (-1 none), kept across a save.
    int32_t activeSlot = -1;
    // MBR slots that units carried when the layout was read.
    uint8_t loadedSlots = 0;
    // MBR entries that held a partition no unit carried when the layout was read (a disk
    // with Varek keeps them as they are); new units do not take them.
    uint8_t foreignSlots = 0;
    // The lowest MBR slot that no unit carries and no foreign entry holds, or -1.
    int32_t freeMbrSlot();

    // A list unit (id) over sectors the MBR gives another partition (the unit that carries
    // that MBR entry, or -1 when none does), as the last load found them. A save is refused
    // while both are there and still overlap.
    struct Conflict {
        int32_t listed, other;
    };
    std::vector<Conflict> conflicts;
    // The conflict of unit `id` that a save would still refuse, or none.
    const Conflict* openConflict(int32_t id);
    // A unit the MBR holds and Varek's list does not (other than `except` and the extended
    // partition that holds it) with sectors in first..last, or none: nothing this program
    // creates, moves or formats may land on it.
    EXTENT* unlistedUnder(uint64_t first, uint64_t last, const EXTENT* except);
    // What sectors 1-2 hold when a save was refused with kSaveSectorsUsed.
    char sectorsUsed[96] = "";
    // Where a unit came from when the layout was read: "mbr", "list", "list+mbr",
    // "mbr, not in Varek's list", "ebr" (a logical partition), "new" (made in this run).
    const char* sourceOf(const EXTENT* e) const;
    // What the last load read: 0-1 the MBR, 2-3 the configuration block's list.
    int32_t loadedKind = -1;

private:
    void readChain(EXTENT* extended);
    int32_t chainSectors(EXTENT* extended, std::vector<SectorImage>* out);
};

}  // namespace partitions
