#include "disk/handle.h"

#include "platform/vpc.h"

namespace disk {

DiskHandle::DiskHandle(DiskTable& table, int index) {
    const DiskInfo* d = table.at(index);
    if (!d) return;
    index_ = index;
    info_ = d;
    backend_ = vpc::hard_disk(index);
    identity_ = disk_identity(d);
}

bool DiskHandle::writable() const { return info_ && (!backend_ || backend_->writable()); }

DiskHandle open_disk(int index) { return DiskHandle(disk_table(), index); }

}  // namespace disk
