#include "platform/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/vpc.h"

namespace vpc {

namespace {

struct Opened {
    std::unique_ptr<DiskBackend> backend;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t bytes = 0;
    bool block = false;
};

// Opens an image file or a block device; "PATH:ro" opens it read-only.
bool open_backend(std::string path, Opened* out, std::string* error, bool look_only = false) {
    bool read_only = false;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ":ro") == 0) {
        path.resize(path.size() - 3);
        read_only = true;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISBLK(st.st_mode)) {
        out->backend = open_block_device(path, read_only, error, look_only);
        out->device = st.st_rdev;
        out->block = true;
    } else if (S_ISREG(st.st_mode)) {
        out->backend = read_only ? open_image_read_only(path, error)
                                 : open_image(path, false, 0, error);
        out->device = st.st_dev;
        out->inode = st.st_ino;
        out->bytes = uint64_t(st.st_size);
    } else {
        *error = path + ": not a block device or a regular file";
        return false;
    }
    return out->backend != nullptr;
}

bool same(const Opened& a, const Opened& b) {
    return a.block == b.block && a.device == b.device && (a.block || a.inode == b.inode);
}

bool floppy_geometry_for(uint64_t sectors, Geometry* g) {
    static const struct {
        uint64_t sectors;
        Geometry geometry;
    } sizes[] = {
        {720, {40, 2, 9}},    // 360 KB
        {1440, {80, 2, 9}},   // 720 KB
        {2400, {80, 2, 15}},  // 1.2 MB
        {2880, {80, 2, 18}},  // 1.44 MB
        {5760, {80, 2, 36}},  // 2.88 MB
    };
    for (const auto& s : sizes) {
        if (s.sectors == sectors) {
            *g = s.geometry;
            return true;
        }
    }
    return false;
}

}  // namespace

bool attach_machine(const MachineSetup& setup, std::string* error) {
    std::string message;
    std::string* why = error ? error : &message;
    if (!install_faults_from_environment(why)) return false;

    HardDiskOptions options;
    options.extensions = !setup.no_edd;
    const bool geometry_given = setup.cylinders || setup.heads || setup.sectors;
    if (geometry_given) {
        if (setup.cylinders < 1 || setup.cylinders > 1024 || setup.heads < 1 ||
            setup.heads > 255 || setup.sectors < 1 || setup.sectors > 63) {
            *why = "--geometry " + std::to_string(setup.cylinders) + "/" +
                   std::to_string(setup.heads) + "/" + std::to_string(setup.sectors) +
                   ": cylinders 1-1024, heads 1-255, sectors 1-63";
            return false;
        }
        options.geometry = {setup.cylinders, setup.heads, setup.sectors};
    }

    const std::vector<std::string>& paths = setup.disks;
    if (paths.size() > 8) {
        *why = "--disk: at most 8 hard disks (80h-87h), " + std::to_string(paths.size()) +
               " given";
        return false;
    }

    // Everything is opened and checked before anything is attached.
    std::vector<Opened> disks(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!open_backend(paths[i], &disks[i], why, setup.look_only)) return false;
        for (size_t j = 0; j < i; ++j) {
            if (same(disks[i], disks[j])) {
                *why = paths[i] + ": named twice (as disk " + std::to_string(j) + " and " +
                       std::to_string(i) + ")";
                return false;
            }
        }
        if (geometry_given) {
            uint64_t chs = uint64_t(setup.cylinders) * setup.heads * setup.sectors;
            if (chs > disks[i].backend->sector_count()) {
                *why = paths[i] + ": --geometry addresses " + std::to_string(chs) +
                       " sectors, the disk has " +
                       std::to_string(disks[i].backend->sector_count());
                return false;
            }
        }
    }
    Opened floppy;
    Geometry floppy_geometry;
    if (!setup.floppy.empty()) {
        if (!open_backend(setup.floppy, &floppy, why)) return false;
        for (size_t j = 0; j < disks.size(); ++j) {
            if (same(floppy, disks[j])) {
                *why = setup.floppy + ": is also disk " + std::to_string(j);
                return false;
            }
        }
        uint64_t sectors = floppy.backend->sector_count();
        if (!floppy_geometry_for(sectors, &floppy_geometry)) {
            uint64_t bytes = floppy.bytes ? floppy.bytes : sectors * 512;
            *why = setup.floppy + ": " + std::to_string(bytes) +
                   " bytes is not a diskette size (360 KB, 720 KB, 1.2 MB, 1.44 MB, 2.88 MB)";
            return false;
        }
    }

    for (Opened& d : disks) attach_hard_disk(std::move(d.backend), options);
    if (floppy.backend) attach_floppy(std::move(floppy.backend), floppy_geometry);
    return true;
}

bool create_image(const std::string& path, uint64_t sectors, const std::vector<ImageSector>& contents,
                  std::string* error) {
    auto say = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return say("not a regular file");
        if (st.st_size > 0) return true;  // made before; whatever it holds now is the user's
    } else if (errno != ENOENT) {
        return say(std::strerror(errno));
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return say(std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
        // Someone else made it meanwhile: leave it to them.
        ::close(fd);
        return S_ISREG(st.st_mode) ? true : say("not a regular file");
    }
    bool ok = ::ftruncate(fd, off_t(sectors * 512)) == 0;
    int e = errno;
    for (const auto& [lba, sector] : contents) {
        if (!ok) break;
        ok = ::pwrite(fd, sector, 512, off_t(uint64_t(lba) * 512)) == 512;
        e = errno;
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        e = errno;
    }
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return say(e ? std::strerror(e) : "the file changed while it was made");
    }
    return true;
}

}  // namespace vpc
