#pragma once
// Every operation that writes several places of a disk writes them through one writer, in
// the order of its plan:
// - each write is read back; one that fails or does not read back as written stops the
//   plan, and every later write is refused with the same status;
// - the commit point, the write that makes the result the disk's new state (sector 0 of a
//   disk, the boot sector of a partition), goes last, after a flush, and only when every
//   write before it took;
// - where a result cut short could still be taken for a whole one, the old commit sector
//   is made unrecognisable before the first write (`invalidate`).
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "disk/disks.h"

namespace disk {

// What a write that reported success left on the disk when it reads back otherwise: the
// BIOS's "undefined error".
constexpr int32_t kNotAsWritten = 0xBB;

// One write of a plan: `count` sectors at `lba` from `data`.
struct PlannedWrite {
    uint32_t lba;
    uint32_t count;
    const void* data;
};

class OrderedWriter {
public:
    // Writes to a disk of the table.
    explicit OrderedWriter(const DiskInfo* disk) : disk_(disk) {}
    // Writes to the diskette of drive A: (a table's `floppy()`).
    static OrderedWriter floppy(const FloppyGeometry& drive) {
        OrderedWriter w(nullptr);
        w.floppy_ = true;
        w.drive_ = drive;
        return w;
    }

    // Clears the boot signature and the parameter block (bytes 11-89) of the sector at
    // `lba`, so that no reader takes what stands behind it for a file system any more. A
    // sector that carries neither is left alone. 0, or the status that stops the plan.
    int32_t invalidate(uint32_t lba);
    // 0 once the sectors are on the disk as given; else the status that stops the plan.
    int32_t write(uint32_t lba, uint32_t count, const void* data);
    // The last write: refused unless every write before it took; nothing is written after it.
    int32_t commit(uint32_t lba, uint32_t count, const void* data);
    // The whole plan in order, its last write the commit point.
    int32_t run(const std::vector<PlannedWrite>& plan);

    // 0 while every write took; else the status of the first that did not.
    int32_t status() const { return status_; }
    bool committed() const { return committed_; }
    // Transfers written so far (read-backs and skipped invalidations not counted).
    uint32_t writes() const { return writes_; }

private:
    int32_t transfer(uint32_t lba, uint32_t count, void* data, bool write);
    int32_t stop(int32_t status) {
        if (status_ == 0) status_ = status;
        return status_;
    }
    const DiskInfo* disk_;
    bool floppy_ = false;
    FloppyGeometry drive_;
    bool committed_ = false;
    int32_t status_ = 0;
    uint32_t writes_ = 0;
    std::vector<uint8_t> back_;
};

}  // namespace disk
