#pragma once
// One run at a time changes disks and track copies: an exclusive lock on the program
// directory (the file "setup.lck", holding the holder's process number) and on the file
// that holds the bytes of the disk being changed (its image, or a loop device's backing
// file). A second run waits a moment, then refuses.
#include "config/result.h"
#include "config/user_port.h"
#include "disk/handle.h"

namespace install {

class TrackTable;

class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    // What the run does with the disk. A move that a crash interrupted keeps every
    // writer off its disk until it is finished or given up; a run that only reads the
    // disk, and the run that finishes the move, may go on.
    enum Purpose { kWrites, kReads, kFinishesMove };
    // Takes both locks: done, or the failure told, naming the holder ("err_lock_file",
    // "err_locked", "err_img_locked"; "Move.pending" for a writer of a disk whose move
    // waits). The lock lies in the directory of the run's table of saved tracks, which is
    // read again once the lock is held, so that this run sees what the run before it saved.
    // An empty handle takes the directory's lock only.
    Result take(TrackTable& tracks, const disk::DiskHandle& disk, UserPort& user, Purpose purpose = kWrites);

private:
    int directory_ = -1;
    int image_ = -1;
};

}  // namespace install
