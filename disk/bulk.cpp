#include "disk/bulk.h"

#include "platform/vpc.h"
#include "disk/dos.h"

namespace disk {

namespace {

// A run of 300 sectors goes as 127, 127 and 46.
constexpr uint32_t kChsPiece = 127;

int32_t bulk(const DiskInfo* disk, uint32_t lba, uint32_t count, void* buffer, bool write) {
    if (!disk || count == 0 || !buffer) return -1;
    if (!(disk->flags & kExtended)) {
        auto* p = static_cast<uint8_t*>(buffer);
        for (uint32_t done = 0; done < count;) {
            uint32_t n = count - done < kChsPiece ? count - done : kChsPiece;
            int32_t r = write ? disk_write(disk, lba + done, n, p + size_t(done) * 512)
                              : disk_read(disk, lba + done, n, p + size_t(done) * 512);
            // Pieces before the failing one have already been transferred.
            if (r != 0) return r;
            done += n;
        }
        return 0;
    }
    // The same physical-volume lock as every BIOS call.
    int32_t result = dos::lock_drive(disk->drive);
    if (result == 0) result = vpc::hard_disk_transfer(disk->drive, lba, count, buffer, write);
    // Runs even when the lock failed, as in the gateway; the lock's error is then the result.
    dos::unlock_drive(disk->drive);
    return result;
}

}  // namespace

int32_t disk_read_bulk(const DiskInfo* disk, uint32_t lba, uint32_t count, void* buffer) {
    return bulk(disk, lba, count, buffer, false);
}

int32_t disk_write_bulk(const DiskInfo* disk, uint32_t lba, uint32_t count, const void* buffer) {
    return bulk(disk, lba, count, const_cast<void*>(buffer), true);
}

int32_t disk_copy_bulk(const DiskInfo* disk, uint32_t source, uint32_t destination,
                       uint32_t count, void* scratch) {
    int32_t r = disk_read_bulk(disk, source, count, scratch);
    // A failed read returns before the destination is touched.
    return r != 0 ? r : disk_write_bulk(disk, destination, count, scratch);
}

int32_t disk_flush(const DiskInfo* disk) {
    if (!disk) return -1;
    return vpc::hard_disk_flush(disk->drive) ? 0 : -1;
}

void disk_start_writeback(const DiskInfo* disk, uint32_t lba, uint32_t count) {
    if (disk && count) vpc::hard_disk_start_writeback(disk->drive, lba, count);
}

}  // namespace disk
