#pragma once
// The partition layout of one hard disk: units 0-35 (ids u x 100), each possibly an
// extended partition holding a chain of logical partitions (ids u x 100 + n). Read from
// the disk's master boot record and extended boot records, or from Varek's configuration
// block when the disk carries one, and written back to all of them.
#include <stdint.h>

#include "disk/disks.h"

namespace partitions {

constexpr int32_t kExtentExtended = 1;  // extended partition owning its chain
constexpr int32_t kExtentLogical = 2;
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

    EXTENT();
    // Copies all ten fields; the children list is shared with the original, so only one
    // of the two may keep it (clear `children` of the other before it is destroyed).
    EXTENT(const EXTENT& other) = default;
    EXTENT& operator=(const EXTENT& other) = default;
    // Destroys its logical partitions.
    ~EXTENT();

    bool isExtended() const { return flags & kExtentExtended; }
    bool isLogical() const { return flags & kExtentLogical; }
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

class EXTENT_CONFIG {
public:
    EXTENT* units;
    disk::DiskInfo* disk;
    uint8_t flags;  // kRedraw, kChanged

    static constexpr uint8_t kRedraw = 1;
    static constexpr uint8_t kChanged = 2;

    EXTENT_CONFIG();
    ~EXTENT_CONFIG();
    EXTENT_CONFIG(const EXTENT_CONFIG&) = delete;
    EXTENT_CONFIG& operator=(const EXTENT_CONFIG&) = delete;

    // Negative on failure (no disk: -1; the result of read_install_state), else the kind
    // of the disk (0-3); the model then holds the layout.
    int32_t load(int32_t diskIndex);
    // Result of the last sector write; negative when nothing could be written (-3: an EBR
    // or a new configuration block would land on partition data).
    int32_t save(int32_t diskIndex);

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

private:
    void readChain(EXTENT* extended);
    int32_t writeChain(EXTENT* extended);
};

}  // namespace partitions
