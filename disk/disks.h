#pragma once
// The disk table: every hard disk the BIOS reports, with its geometry, size and ATA
// identification, addressed by index (index i is BIOS drive 80h + i). All sector access
// of the program goes through the operations here, which pick the extended BIOS services
// where a disk has them and the cylinder/head/sector services otherwise.
#include <stddef.h>
#include <stdint.h>

namespace disk {

#pragma pack(push, 1)
// Stored unchanged inside settings backups, so the layout is fixed (little-endian).
struct DiskInfo {
    uint32_t cylinders;
    uint32_t heads;
    uint32_t sectorsPerTrack;
    uint32_t totalSectorsLow;
    uint32_t totalSectorsHigh;
    uint8_t drive;  // 80h-87h
    uint8_t flags;  // kHasIdentify, kExtended
    uint16_t reserved;
    uint16_t identify[256];  // ATA IDENTIFY DEVICE words; zero without kHasIdentify

    uint64_t totalSectors() const { return uint64_t(totalSectorsHigh) << 32 | totalSectorsLow; }
};
#pragma pack(pop)
static_assert(sizeof(DiskInfo) == 536, "DiskInfo is stored in settings backups");
static_assert(offsetof(DiskInfo, drive) == 20 && offsetof(DiskInfo, flags) == 21 &&
                  offsetof(DiskInfo, identify) == 24,
              "DiskInfo layout");

constexpr uint8_t kHasIdentify = 0x01;
constexpr uint8_t kExtended = 0x02;

struct FloppyGeometry {
    bool present = false;
    uint32_t cylinders = 0, heads = 0, sectors = 0;
};

// The disks the BIOS reports (at most eight) and drive A:'s geometry, as found once.
class DiskTable {
public:
    // Builds the table once; later calls return the count at once. -1 when the memory for
    // the table cannot be obtained.
    int enumerate();
    int count() const { return count_; }
    // nullptr for an index outside the table or an empty slot.
    DiskInfo* at(int index);
    const DiskInfo* at(int index) const;
    FloppyGeometry floppy() const { return floppy_; }
    // Forgets the table (and the packet buffer) so that the next enumerate starts again;
    // for tests, after vpc::reset.
    void reset();

private:
    bool built_ = false;
    int count_ = 0;
    bool filled_[8] = {};
    DiskInfo slots_[8] = {};
    FloppyGeometry floppy_;
};

// 0 on success; the BIOS status or -1 on failure; -1 for a missing disk.
int32_t disk_read(const DiskInfo* disk, uint32_t lba, uint32_t count, void* buffer);
int32_t disk_write(const DiskInfo* disk, uint32_t lba, uint32_t count, const void* buffer);
// Copies on the disk itself, without the caller's memory.
int32_t disk_copy(const DiskInfo* disk, uint32_t source, uint32_t destination, uint32_t count);

// Identification text kinds.
enum IdentText { kIdentModel = 1, kIdentFirmware = 2, kIdentSerial = 3, kIdentVendor = 4 };
// Copies the field (character pairs swapped into reading order, trailing blanks kept):
// min(size, field length) rounded down to even characters, a NUL after them when that is
// less than size. The number of characters, or -1 (no disk, no identification, bad kind).
int disk_ident_text(const DiskInfo* disk, int kind, char* buffer, size_t size);

// Drive A: of the given geometry (a table's `floppy()`). 0; -1 without a diskette drive;
// -2 when a sector failed three times.
int floppy_read(const FloppyGeometry& drive, uint32_t lba, uint32_t count, void* buffer);
int floppy_write(const FloppyGeometry& drive, uint32_t lba, uint32_t count, const void* buffer);

}  // namespace disk
