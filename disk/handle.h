#pragma once
// The disk a task works on, found once in the disk table and handed down: its place in
// the table, its geometry, its identity and the backend behind it. What a task does with
// the disk (lock it, read it, write it, tell it apart from others) it asks the handle, so
// nothing below the task turns a number back into a disk.
#include <stdint.h>

#include "disk/disks.h"
#include "disk/identity.h"

namespace vpc {
class DiskBackend;
}

namespace disk {

class DiskHandle {
public:
    // No disk: refused by every task (and the run lock then takes the directory only).
    DiskHandle() = default;
    // Disk `index` of `table`; an empty handle when the table has no such disk.
    DiskHandle(DiskTable& table, int index);

    explicit operator bool() const { return info_ != nullptr; }
    // Its place in the table (0 for 80h); -1 for no disk.
    int index() const { return index_; }
    const DiskInfo* info() const { return info_; }
    uint32_t sectors_per_track() const { return info_ ? info_->sectorsPerTrack : 0; }
    uint64_t total_sectors() const { return info_ ? info_->totalSectors() : 0; }
    const DiskIdentity& identity() const { return identity_; }
    // The machine's disk behind it; nullptr for no disk.
    vpc::DiskBackend* backend() const { return backend_; }
    // False for a read-only backend (a disk without one counts as writable, as the BIOS
    // would answer its writes).
    bool writable() const;

    // As disk_read and disk_write: 0, the BIOS status, or -1 for no disk.
    int32_t read(uint32_t lba, uint32_t count, void* buffer) const { return disk_read(info_, lba, count, buffer); }
    int32_t write(uint32_t lba, uint32_t count, const void* buffer) const {
        return disk_write(info_, lba, count, buffer);
    }

private:
    int index_ = -1;
    const DiskInfo* info_ = nullptr;
    vpc::DiskBackend* backend_ = nullptr;
    DiskIdentity identity_;
};

}  // namespace disk
