#pragma once
// Large transfers of the long operations (formatting, surface checks, moves): at least a
// mebibyte at a time, straight between the caller's memory and the disk, without the
// conventional-memory block that the sector operations pass every byte through. Disks
// without the extended services go the sector operations' way in pieces the
// cylinder/head/sector form can carry.
#include <stdint.h>

#include "disk/disks.h"

namespace disk {

// Sectors per bulk transfer: one mebibyte.
constexpr uint32_t kBulkSectors = 2048;

// 0 on success; the BIOS status or -1 (no disk, zero count) on failure. A failed read
// leaves the buffer's contents undefined.
int32_t disk_read_bulk(const DiskInfo* disk, uint32_t lba, uint32_t count, void* buffer);
int32_t disk_write_bulk(const DiskInfo* disk, uint32_t lba, uint32_t count, const void* buffer);
// Copies `count` sectors from `source` to `destination` through `scratch` (count x 512
// bytes), reading all of them before writing any, so the two ranges may overlap.
int32_t disk_copy_bulk(const DiskInfo* disk, uint32_t source, uint32_t destination,
                       uint32_t count, void* scratch);
// What was written reaches stable storage: 0, or -1 when the host reports a failure.
int32_t disk_flush(const DiskInfo* disk);
// The host may begin to write these sectors out now, so that the next flush waits less.
// Only a hint: durable is what disk_flush has flushed.
void disk_start_writeback(const DiskInfo* disk, uint32_t lba, uint32_t count);

}  // namespace disk
