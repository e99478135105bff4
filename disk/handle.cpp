/*
 * Fills a disk handle once from its table entry, leaving the empty defaults when the index finds
 * no disk.
 */
#include "disk/handle.h"

#include "platform/vpc.h"

namespace disk {

DiskHandle::DiskHandle(DiskTable& table, int index) {
    const DiskInfo* d = table.at(index);
    if (!d) return;
    index_ = index;
    info_ = d;
    backend_ = vpc::hard_disk(index);
    identity_ = disk_identity(table, d);
}

bool DiskHandle::writable() const { return info_ && (!backend_ || backend_->writable()); }

}  // namespace disk
