#pragma once
// One run at a time changes disks and track copies: an exclusive lock on the program
// directory (the file "setup.lck", holding the holder's process number) and on the image
// file of the disk being changed. A second run waits a moment, then refuses.
#include "config/user_port.h"

namespace install {

class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    // Takes both locks; false after a message naming the holder. The table of saved
    // tracks is read again once the lock is held, so that this run sees what the run
    // before it saved.
    bool take(int diskIndex, UserPort& user);

private:
    int directory_ = -1;
    int image_ = -1;
};

}  // namespace install
