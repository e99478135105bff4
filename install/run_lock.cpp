#include "install/run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "config/catalog.h"
#include "config/user_port.h"
#include "install/track_backup.h"
#include "platform/vpc.h"

namespace install {

namespace {

constexpr const char* kLockName = "setup.lck";
constexpr int kWaitMs = 2000;

// flock with a bounded wait: another run is quick, a hung one must not hang this one.
bool lock_with_wait(int fd) {
    for (int waited = 0;; waited += 50) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (waited >= kWaitMs) return false;
        struct timespec pause = {0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

int holder_pid(int fd) {
    char text[24] = {0};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? atoi(text) : 0;
}

}  // namespace

RunLock::~RunLock() {
    if (image_ >= 0) ::close(image_);
    if (directory_ >= 0) {
        ::ftruncate(directory_, 0);
        ::close(directory_);
    }
}

bool RunLock::take(int diskIndex, UserPort& user) {
    // A program directory that cannot hold the lock file cannot hold track copies either;
    // the run goes on and fails where it would write them.
    int fd = ::open(kLockName, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (!lock_with_wait(fd)) {
            tell(user, mfError | mfOKButton, message_text("err_locked").text(), holder_pid(fd));
            ::close(fd);
            return false;
        }
        char text[24];
        int n = snprintf(text, sizeof text, "%d\n", int(::getpid()));
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, size_t(n), 0) != n) {
        }
        directory_ = fd;
    }
    if (vpc::DiskBackend* backend = vpc::hard_disk(diskIndex)) {
        const std::string path = backend->label();
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            int img = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (img >= 0 && !lock_with_wait(img)) {
                tell(user, mfError | mfOKButton, message_text("err_img_locked").text(), path.c_str());
                ::close(img);
                return false;
            }
            image_ = img;
        }
    }
    load_track_table();
    return true;
}

}  // namespace install
