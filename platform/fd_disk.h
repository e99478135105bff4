#pragma once
// A disk backend over an open file descriptor (an image file or a block device): every
// transfer is one positioned read or write for the whole request.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/vpc.h"

namespace vpc {

class FdDisk : public DiskBackend {
public:
    // Takes over `fd`; `id` is the drive's IDENTIFY data; `sync_on_close` pushes writes
    // to the device before it is closed.
    FdDisk(int fd, std::string path, uint64_t sectors, bool writable, const uint16_t* id,
           bool sync_on_close)
        : fd_(fd), path_(std::move(path)), sectors_(sectors), writable_(writable),
          sync_(sync_on_close) {
        std::memcpy(id_, id, sizeof id_);
    }
    ~FdDisk() override {
        if (sync_ && writable_) ::fsync(fd_);
        ::close(fd_);
    }
    uint64_t sector_count() const override { return sectors_; }
    bool writable() const override { return writable_; }
    bool read(uint64_t lba, uint32_t count, void* buffer) override {
        return io(false, lba, count, buffer);
    }
    bool write(uint64_t lba, uint32_t count, const void* buffer) override {
        return io(true, lba, count, const_cast<void*>(buffer));
    }
    std::string label() const override { return path_; }
    bool flush() override { return !writable_ || ::fdatasync(fd_) == 0; }
    void start_writeback(uint64_t lba, uint32_t count) override {
        if (writable_) ::sync_file_range(fd_, off_t(lba * 512), off_t(uint64_t(count) * 512), SYNC_FILE_RANGE_WRITE);
    }
    bool identify(uint16_t words[256]) const override {
        std::memcpy(words, id_, sizeof id_);
        return true;
    }
    bool backing_file(BackingFile* out) const override {
        if (!has_file_) return false;
        *out = file_;
        return true;
    }
    void set_backing_file(const BackingFile& file) {
        file_ = file;
        has_file_ = true;
    }

private:
    bool io(bool write, uint64_t lba, uint32_t count, void* buffer) {
        size_t want = size_t(count) * 512, done = 0;
        off_t at = off_t(lba * 512);
        while (done < want) {
            char* p = static_cast<char*>(buffer) + done;
            ssize_t n = write ? ::pwrite(fd_, p, want - done, at + off_t(done))
                              : ::pread(fd_, p, want - done, at + off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    int fd_;
    std::string path_;
    uint64_t sectors_;
    bool writable_;
    bool sync_;
    uint16_t id_[256];
    BackingFile file_;
    bool has_file_ = false;
};

}  // namespace vpc
