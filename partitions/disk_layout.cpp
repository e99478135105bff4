#include "partitions/disk_layout.h"

namespace partitions {

bool DiskLayout::load(cli::Invocation& call, int diskIndex, const char* unreadable) {
    index = diskIndex;
    kind = layout.load(index);
    if (!layout.disk) {
        call.fail("there is no such disk");
        return false;
    }
    if (kind < 0) {
        call.fail("%s (%d)", unreadable, int(kind));
        return false;
    }
    return true;
}

bool DiskLayout::lock_and_load(cli::Invocation& call, int diskIndex, const char* unreadable) {
    return lock.take(diskIndex, call.user) && load(call, diskIndex, unreadable);
}

}  // namespace partitions
