/*
 * Turns named host paths into the drives of the virtual PC, and writes new image files for later
 * use as such drives. Attaching runs in two phases: each path is opened into a local record and
 * checked for duplicates and size, and only then does ownership of the backends move to the
 * machine. An early return destroys the local records and the backends they still own. Image
 * creation shares no state with attaching; it works on one descriptor and reports success only
 * after the data has been synced.
 */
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

// An opened backend together with the identity used to spot the same storage under two names. For
// a block device, inode and bytes stay 0.
struct Opened {
    std::unique_ptr<DiskBackend> backend;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t bytes = 0;
    bool block = false;
};

// Opens an image file or a block device; "PATH:ro" opens it read-only.
bool open_backend(std::string path, Opened* out, std::string* error, Said* said, bool look_only = false) {
    bool read_only = false;
    // The length test leaves at least one character of path, so "a:ro" becomes "a" read-only,
    // while ":ro" alone is taken as a file name.
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ":ro") == 0) {
        path.resize(path.size() - 3);
        read_only = true;
    }
    // stat follows symbolic links, so a link is classified and later compared by its target.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        say(error, said, nullptr, "%s: %s", {path, std::strerror(errno)});
        return false;
    }
    if (S_ISBLK(st.st_mode)) {
        out->backend = open_block_device(path, read_only, error, look_only, said);
        // st_rdev is the number of the device itself; st_dev would be the filesystem holding the
        // node, which unrelated devices share.
        out->device = st.st_rdev;
        out->block = true;
    } else if (S_ISREG(st.st_mode)) {
        out->backend = read_only ? open_image_read_only(path, error, said)
                                 : open_image(path, false, 0, error, said);
        out->device = st.st_dev;
        out->inode = st.st_ino;
        out->bytes = uint64_t(st.st_size);
    } else {
        say(error, said, "CLI.disk.notdisk", "%s: not a block device or a regular file", {path});
        return false;
    }
    return out->backend != nullptr;
}

bool same(const Opened& a, const Opened& b) {
    // The block flag must match first, because device means st_rdev for one kind and st_dev for
    // the other. Inodes count for image files only, so two nodes with one device number are the
    // same disk.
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
    // Only an exact sector count matches: 2880 gives 80 x 2 x 18, while 2881 returns false and
    // leaves *g untouched.
    for (const auto& s : sizes) {
        if (s.sectors == sectors) {
            *g = s.geometry;
            return true;
        }
    }
    return false;
}

}  // namespace

bool attach_machine(const MachineSetup& setup, std::string* error, Said* said) {
    std::string message;
    // The caller may pass a null error, but the fault installer's message is read back through
    // this pointer, so it needs a real string.
    std::string* why = error ? error : &message;
    auto refuse = [&](const char* key, const char* english, std::vector<std::string> args) {
        say(why, said, key, english, std::move(args));
        return false;
    };
    // A test aid's words stay English.
    if (!install_faults_from_environment(why)) return refuse(nullptr, "%s", {*why});

    HardDiskOptions options;
    options.extensions = !setup.no_edd;
    // One nonzero value is enough to count as given, so a partial geometry such as 0/16/63 is
    // refused by the range check instead of falling back to translation.
    const bool geometry_given = setup.cylinders || setup.heads || setup.sectors;
    if (geometry_given) {
        if (setup.cylinders < 1 || setup.cylinders > 1024 || setup.heads < 1 ||
            setup.heads > 255 || setup.sectors < 1 || setup.sectors > 63) {
            return refuse("CLI.disk.geometry", "--geometry %s: cylinders 1-1024, heads 1-255, sectors 1-63",
                          {std::to_string(setup.cylinders) + "/" + std::to_string(setup.heads) + "/" +
                           std::to_string(setup.sectors)});
        }
        options.geometry = {setup.cylinders, setup.heads, setup.sectors};
    }

    const std::vector<std::string>& paths = setup.disks;
    if (paths.size() > 8) {
        return refuse("CLI.disk.toomany", "--disk: at most 8 hard disks (80h-87h), %s given",
                      {std::to_string(paths.size())});
    }

    // Everything is opened and checked before anything is attached.
    std::vector<Opened> disks(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!open_backend(paths[i], &disks[i], why, said, setup.look_only)) return false;
        // Comparing with the earlier disks covers each pair once. The ":ro" suffix plays no part
        // in the identity, so "a.img" and "a.img:ro" are caught as the same file.
        for (size_t j = 0; j < i; ++j) {
            if (same(disks[i], disks[j])) {
                return refuse("CLI.disk.twice", "%s: named twice (as disk %s and %s)",
                              {paths[i], std::to_string(j), std::to_string(i)});
            }
        }
        if (geometry_given) {
            // A geometry may cover less than the disk but never more: 1024/16/63 addresses 1032192
            // sectors, so a disk of 1000000 is refused. It is checked against every disk, since
            // all share the same options.
            uint64_t chs = uint64_t(setup.cylinders) * setup.heads * setup.sectors;
            if (chs > disks[i].backend->sector_count()) {
                return refuse("CLI.disk.beyond", "%s: --geometry addresses %s sectors, the disk has %s",
                              {paths[i], std::to_string(chs), std::to_string(disks[i].backend->sector_count())});
            }
        }
    }
    Opened floppy;
    Geometry floppy_geometry;
    if (!setup.floppy.empty()) {
        if (!open_backend(setup.floppy, &floppy, why, said)) return false;
        for (size_t j = 0; j < disks.size(); ++j) {
            if (same(floppy, disks[j])) {
                return refuse("CLI.disk.alsodisk", "%s: is also disk %s", {setup.floppy, std::to_string(j)});
            }
        }
        uint64_t sectors = floppy.backend->sector_count();
        if (!floppy_geometry_for(sectors, &floppy_geometry)) {
            // An image reports its exact file length, which need not be a multiple of 512; a block
            // device left bytes at 0, so its size comes from the sector count.
            uint64_t bytes = floppy.bytes ? floppy.bytes : sectors * 512;
            return refuse("CLI.disk.nodiskette",
                          "%s: %s bytes is not a diskette size (360 KB, 720 KB, 1.2 MB, 1.44 MB, 2.88 MB)",
                          {setup.floppy, std::to_string(bytes)});
        }
    }

    // The order of the paths decides the BIOS numbers, as each call takes the next free one.
    for (Opened& d : disks) attach_hard_disk(std::move(d.backend), options);
    if (floppy.backend) attach_floppy(std::move(floppy.backend), floppy_geometry);
    return true;
}

// Success covers both a newly made image and an existing non-empty one; the caller cannot tell
// them apart from the result.
bool create_image(const std::string& path, uint64_t sectors, const std::vector<ImageSector>& contents,
                  std::string* error, Said* said) {
    auto refuse = [&](const char* key, const char* english, std::vector<std::string> args = {}) {
        say(error, said, key, english, std::move(args));
        return false;
    };
    auto refuse_errno = [&](int e) { return refuse(nullptr, "%s", {std::strerror(e)}); };
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return refuse("CLI.disk.notfile", "not a regular file");
        if (st.st_size > 0) return true;  // made before; whatever it holds now is the user's
    } else if (errno != ENOENT) {
        return refuse_errno(errno);
    }
    // Without O_TRUNC, data that appeared since the stat survives; without O_EXCL, an existing
    // empty file can be filled. O_NOFOLLOW refuses a link as the last path component, even a
    // dangling one that stat reported as ENOENT.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return refuse_errno(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
        // Someone else made it meanwhile: leave it to them.
        ::close(fd);
        return S_ISREG(st.st_mode) ? true : refuse("CLI.disk.notfile", "not a regular file");
    }
    // Setting the length first leaves unwritten sectors as holes that read as zeros; 2880 sectors
    // give 1474560 bytes.
    bool ok = ::ftruncate(fd, off_t(sectors * 512)) == 0;
    int e = errno;
    for (const auto& [lba, sector] : contents) {
        if (!ok) break;
        // The offset is widened before multiplying: LBA 8388608 times 512 is 2^32, which would
        // wrap to 0 in 32 bits. An LBA at or past `sectors` would lengthen the file.
        ok = ::pwrite(fd, sector, 512, off_t(uint64_t(lba) * 512)) == 512;
        e = errno;
    }
    // Some write errors surface only when data reaches the medium, so success waits for the sync.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        e = errno;
    }
    ::close(fd);
    // A failed image may already have its full length, and the next call would take it for a
    // finished one if it stayed.
    if (!ok) {
        ::unlink(path.c_str());
        return e ? refuse_errno(e) : refuse("CLI.disk.madechanged", "the file changed while it was made");
    }
    return true;
}

}  // namespace vpc
