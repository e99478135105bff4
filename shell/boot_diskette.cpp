#include "shell/boot_diskette.h"

#include <cstdint>
#include <cstring>

#include "boot/bootcode.h"
#include "disk/disks.h"
#include "disk/ordered_writer.h"
#include "disk/diskette_records.h"
#include "disk/dos.h"
#include "platform/hostio.h"

namespace shell {

namespace {

using disk::kBiosVectorBytes;
using disk::kDisketteSector;
using disk::kVectorTableBytes;

// Reads up to n bytes, never through a link; the count read, or -1.
long read_some(const std::string& path, uint8_t* out, size_t n) { return hostio::read_head(path, out, n, false); }

// The whole file through a temporary one, flushed and renamed over, then read back: a
// kill leaves the old file or the new one, never part of either.
bool write_file_whole(const std::string& root, const std::string& path, const uint8_t* data, size_t n) {
    // Placed even when the directory could not be flushed: the read-back decides.
    if (hostio::write_durably(path, root + "/$ipl$.tmp", data, n, hostio::kDurableNoFollow) == 1) return false;
    uint8_t back[kVectorTableBytes];
    return n <= sizeof back && read_some(path, back, sizeof back) == long(n) && std::memcmp(back, data, n) == 0;
}

uint8_t boot_drive_letter() {
    return uint8_t(dos::call(0x21, 0x3305).dl() + 64);  // DL: 1 for A:, 2 for B:, ...
}

// Holds the diskette's root locked: two programs preparing one diskette take turns, so the
// second finds it prepared instead of sharing the temporary file with the first.
class RootLock {
public:
    explicit RootLock(const std::string& root) : fd_(hostio::open_for_lock(root, hostio::kLockDirectory)) {
        hostio::lock(fd_, -1);
    }
    ~RootLock() { hostio::unlock_file(fd_); }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

private:
    int fd_;
};

}  // namespace

int boot_diskette_state(const std::string& root) {
    const uint8_t letter = boot_drive_letter();
    if (letter != 'A' && letter != 'B') return 0;
    const std::string ivt = hostio::resolve(root + "/ivt.dat");
    if (hostio::path_kind(ivt, false) != hostio::kRegularFile) return 1;
    uint8_t vectors[kVectorTableBytes] = {0};
    if (read_some(ivt, vectors, sizeof vectors) < 0) return 1;
    for (size_t i = 0; i < kBiosVectorBytes; ++i)
        if (vectors[i]) return 2;
    return 1;
}

int prepare_boot_diskette(const std::string& root, const disk::FloppyGeometry& drive) {
    uint8_t letter = boot_drive_letter();
    if (letter != 'A' && letter != 'B') return 0;
    RootLock lock(root);

    // The state, from the vectors the boot program saved.
    int state = 1;
    std::string ivt = hostio::resolve(root + "/ivt.dat");
    const hostio::PathKind kind = hostio::path_kind(ivt, false);
    if (kind == hostio::kRegularFile) {
        uint8_t vectors[kVectorTableBytes] = {0};
        long got = read_some(ivt, vectors, sizeof vectors);
        for (size_t i = 0; i < kBiosVectorBytes; ++i)
            if (vectors[i]) state = 2;
        // The boot program writes two whole sectors and leaves a shorter file alone, so a
        // cut-short file would never be filled: it is made whole again.
        if (got >= 0 && size_t(got) < kVectorTableBytes) write_file_whole(root, ivt, vectors, sizeof vectors);
    } else if (kind == hostio::kNoEntry) {
        static const uint8_t zeros[kVectorTableBytes] = {0};
        write_file_whole(root, ivt, zeros, sizeof zeros);
    }

    uint8_t old[kDisketteSector];
    if (disk::floppy_read(drive, 0, 1, old) != 0) return state;
    if (std::memcmp(old + disk::kDisketteMarkerAt, disk::kDisketteMarker, disk::kDisketteMarkerSize) == 0)
        return state;  // prepared before

    // The old boot sector goes into its file first; only once it is there, whole, does
    // the new one take its place, so a kill leaves a diskette that boots one way or the
    // other.
    if (!write_file_whole(root, hostio::resolve(root + "/dos.ipl"), old, sizeof old)) return state;
    uint8_t sector[kDisketteSector];
    std::memcpy(sector, diskette_boot_template(), sizeof sector);
    std::memcpy(sector + disk::kDisketteParamsFrom, old + disk::kDisketteParamsFrom,
                disk::kDisketteParamsEnd - disk::kDisketteParamsFrom);
    // A sector that isn't what was meant: the old one back.
    if (disk::OrderedWriter::floppy(drive).commit(0, 1, sector) != 0) disk::OrderedWriter::floppy(drive).commit(0, 1, old);
    return state;
}

}  // namespace shell
