#pragma once
// Test support: a scratch directory with image files attached as the BIOS disks of the
// virtual PC, and small helpers to put sectors on them.
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disks.h"
#include "platform/vpc.h"
#include "shell/host.h"

namespace testing_support {

class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/vs_installXXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~ScratchDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Resets the machine and attaches the images (created sparse when missing) as 80h, 81h...
// with the given geometry (0/0/0: the BIOS's own translation).
inline bool attach_images(const std::vector<std::string>& paths, uint64_t sectors,
                          vpc::Geometry geometry = {}) {
    vpc::reset();
    disk::disks_reset();
    shell::detect_host();
    for (const std::string& p : paths) {
        std::string error;
        auto backend = vpc::open_image(p, true, sectors, &error);
        if (!backend) return false;
        vpc::HardDiskOptions options;
        options.geometry = geometry;
        if (!vpc::attach_hard_disk(std::move(backend), options)) return false;
    }
    return disk::enumerate_disks() == int(paths.size());
}

inline std::vector<uint8_t> read_sectors(int index, uint32_t lba, uint32_t count) {
    std::vector<uint8_t> data(size_t(count) * 512);
    if (disk::disk_read(disk::disk_at(index), lba, count, data.data()) != 0) data.clear();
    return data;
}

inline bool write_sectors(int index, uint32_t lba, const void* data, uint32_t count) {
    return disk::disk_write(disk::disk_at(index), lba, count, data) == 0;
}

inline void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Runs a shell command and gives its standard output; *status its exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int s = pclose(p);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

}  // namespace testing_support
