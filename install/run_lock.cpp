#include "install/run_lock.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "config/catalog.h"
#include "config/user_port.h"
#include "disk/move_journal.h"
#include "install/track_backup.h"
#include "platform/hostio.h"
#include "platform/vpc.h"

namespace install {

namespace {

constexpr const char* kLockName = "setup.lck";
constexpr int kWaitMs = 2000;

int holder_pid(int fd) {
    char text[24] = {0};
    long n = hostio::read_at(fd, 0, text, sizeof text - 1);
    return n > 0 ? atoi(text) : 0;
}

}  // namespace

RunLock::~RunLock() {
    hostio::close_file(image_);
    if (directory_ >= 0) {
        hostio::set_size(directory_, 0);
        hostio::close_file(directory_);
    }
}

Result RunLock::take(TrackTable& tracks, const disk::DiskHandle& disk, UserPort& user, Purpose purpose) {
    // A program directory that cannot hold the lock file cannot hold track copies either;
    // the run goes on and fails where it would write them.
    // The lock lies beside the track copies it guards.
    const std::string lockPath = tracks.file(kLockName);
    int fd = hostio::open_for_lock(lockPath, hostio::kLockCreate);
    // Something else under the lock's name (a directory, a link, a pipe) would let two runs
    // change the directory at once.
    if (fd < 0 && hostio::path_kind(lockPath, false) != hostio::kNoEntry) {
        return tell_failure(user, Result::failed("err_lock_file").text(kLockName));
    }
    if (fd >= 0) {
        // A bounded wait: another run is quick, a hung one must not hang this one.
        if (!hostio::lock(fd, kWaitMs)) {
            const Result held = tell_failure(user, Result::failed("err_locked").number(holder_pid(fd)));
            hostio::close_file(fd);
            return held;
        }
        char text[24];
        int n = snprintf(text, sizeof text, "%d\n", hostio::process_id());
        if (hostio::set_size(fd, 0)) hostio::write_at(fd, 0, text, size_t(n));
        directory_ = fd;
    }
    // The disk's lock is the file that holds its bytes, whichever name reached them: the
    // image's path, a link to it, or a loop device over it all lock the same file.
    vpc::BackingFile file;
    if (vpc::DiskBackend* backend = disk.backend(); backend && backend->backing_file(&file) && !file.path.empty()) {
        int img = hostio::open_for_lock(file.path, hostio::kLockExisting);
        // A name that now leads elsewhere holds no lock of this disk's.
        if (img >= 0 && !hostio::is_file(img, file.device, file.inode)) {
            hostio::close_file(img);
            img = -1;
        }
        if (img >= 0 && !hostio::lock(img, kWaitMs)) {
            hostio::close_file(img);
            return tell_failure(user, Result::failed("err_img_locked").text(file.path.c_str()));
        }
        image_ = img;
    }
    // Looked at under the lock: a move that is running now has its journal in place.
    if (purpose == kWrites && disk && disk::move_journal_blocks(disk, tracks.file(disk::kMoveJournal))) {
        return tell_failure(user, Result::failed("Move.pending"));
    }
    tracks.load();
    tell_freed_slots(tracks, user);
    return Result::done();
}

}  // namespace install
