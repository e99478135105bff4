/*
 * Carries out a plan of sector writes in order and stops at the first that fails. A write goes
 * through `transfer`, is read back into `back_` and compared before it counts. The first failure
 * is kept in `status_`, and each later call returns that status before it touches the disk.
 * `commit` wraps the same `write` in two flushes and sets `committed_`, after which `write`
 * refuses further data.
 */
#include "disk/ordered_writer.h"

#include <string.h>

#include "disk/bulk.h"
#include "disk/records.h"

namespace disk {

namespace {

// From here on a transfer goes the bulk way, past the conventional-memory block.
constexpr uint32_t kBulkFrom = 128;

// The parameter block of a FAT12/16/32 boot sector with its extended part.
constexpr uint32_t kParametersFrom = 11;
constexpr uint32_t kParametersEnd = 90;

}  // namespace

int32_t OrderedWriter::transfer(uint32_t lba, uint32_t count, void* data, bool write) {
    if (floppy_) return write ? floppy_write(drive_, lba, count, data) : floppy_read(drive_, lba, count, data);
    if (!disk_) return -1;
    if (count >= kBulkFrom) return write ? disk_write_bulk(disk_, lba, count, data) : disk_read_bulk(disk_, lba, count, data);
    return write ? disk_write(disk_, lba, count, data) : disk_read(disk_, lba, count, data);
}

int32_t OrderedWriter::write(uint32_t lba, uint32_t count, const void* data) {
    if (status_ != 0) return status_;
    if (committed_ || count == 0 || !data) return stop(-1);
    int32_t r = transfer(lba, count, const_cast<void*>(data), true);
    if (r != 0) return stop(r);
    // Counted before the read-back, so a write that reported success but reads back differently is
    // included in `writes()`.
    ++writes_;
    back_.resize(size_t(count) * kSectorBytes);
    r = transfer(lba, count, back_.data(), false);
    if (r != 0) return stop(r);
    if (memcmp(back_.data(), data, back_.size()) != 0) return stop(kNotAsWritten);
    return 0;
}

int32_t OrderedWriter::invalidate(uint32_t lba) {
    if (status_ != 0) return status_;
    uint8_t sector[kSectorBytes];
    int32_t r = transfer(lba, 1, sector, false);
    if (r != 0) return stop(r);
    uint8_t cleared[kSectorBytes];
    memcpy(cleared, sector, sizeof cleared);
    memset(cleared + kParametersFrom, 0, kParametersEnd - kParametersFrom);
    memset(cleared + kSignatureOffset, 0, 2);
    // A sector already clear in both ranges costs one read and no write, so repeating the call is
    // harmless.
    if (memcmp(cleared, sector, sizeof sector) == 0) return 0;
    return write(lba, 1, cleared);
}

int32_t OrderedWriter::commit(uint32_t lba, uint32_t count, const void* data) {
    if (status_ != 0) return status_;
    // What went before must be on the disk before the sector that makes it count.
    if (!floppy_ && disk_flush(disk_) != 0) return stop(-1);
    int32_t r = write(lba, count, data);
    if (r != 0) return r;
    committed_ = true;
    if (!floppy_ && disk_flush(disk_) != 0) return stop(-1);
    return 0;
}

int32_t OrderedWriter::run(const std::vector<PlannedWrite>& plan) {
    // The results can be ignored: after a failure, `status_` makes the remaining writes and the
    // commit return at once. `i + 1 < size` also keeps an empty plan from wrapping below zero.
    for (size_t i = 0; i + 1 < plan.size(); ++i) write(plan[i].lba, plan[i].count, plan[i].data);
    if (!plan.empty()) commit(plan.back().lba, plan.back().count, plan.back().data);
    return status_;
}

}  // namespace disk
