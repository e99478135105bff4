// Disk backends for whole block devices: opened exclusively, and refused before anything
// is read while the device or one of its partitions is mounted, swapped on or held by
// another driver (device mapper, RAID).
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/ata.h"
#include "platform/fd_disk.h"
#include "platform/vpc.h"

namespace vpc {

namespace {

namespace fs = std::filesystem;

// A file that cannot be read gives an empty string, which callers take as "attribute not there".
// Blanks are cut at both ends, as sysfs may pad its texts.
std::string read_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : line.substr(start);
}

// Resolves links so that names such as those under /dev/disk can be compared with kernel names. A
// path that cannot be resolved comes back unchanged.
std::string canonical_or_same(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    return ec ? path : p.string();
}

// The device and its partitions: "major:minor" numbers and /dev names.
struct DeviceFamily {
    std::string name;  // kernel name of the device itself
    fs::path sys;      // its sysfs directory
    // Matched against the device numbers in the mount table.
    std::map<std::string, std::string> numbers;  // "major:minor" -> kernel name
    // Matched against mount sources and swap entries, which are given as paths.
    std::map<std::string, std::string> nodes;    // /dev path -> kernel name
    std::vector<fs::path> sys_dirs;
};

bool family_of(dev_t rdev, DeviceFamily* f) {
    std::string number = std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    std::error_code ec;
    // The entry is a link named by device number. For 8:0 it may lead to a directory ending in
    // "sda", and that last part is the kernel name.
    f->sys = fs::canonical("/sys/dev/block/" + number, ec);
    if (ec) return false;
    f->name = f->sys.filename().string();
    f->numbers[number] = f->name;
    f->nodes["/dev/" + f->name] = f->name;
    f->sys_dirs.push_back(f->sys);
    for (const auto& entry : fs::directory_iterator(f->sys, ec)) {
        // Partitions are the subdirectories holding a file "partition"; others, such as "queue",
        // are skipped. If the device is itself a partition, the family is just that one.
        if (!fs::exists(entry.path() / "partition")) continue;
        const std::string part = entry.path().filename().string();
        // The "dev" file has the same "major:minor" form as the key made above, for example 8:1.
        f->numbers[read_line(entry.path() / "dev")] = part;
        f->nodes["/dev/" + part] = part;
        f->sys_dirs.push_back(entry.path());
    }
    return true;
}

// Why the device `path` must not be touched, or no key when it is free.
Said in_use(const DeviceFamily& f, const std::string& path) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream in(line);
        std::string id, parent, number, root, point;
        in >> id >> parent >> number >> root >> point;
        // A varying number of optional fields precedes the separator, so type and source are found
        // from " - " and not by position.
        size_t dash = line.find(" - ");
        std::string fstype, source;
        if (dash != std::string::npos) {
            std::istringstream tail(line.substr(dash + 3));
            tail >> fstype >> source;
        }
        std::string which;
        // The number is tried first. Some file systems, btrfs among them, show a number there that
        // belongs to no block device, so the source path is the second way to a match.
        if (auto n = f.numbers.find(number); n != f.numbers.end()) which = n->second;
        else if (!source.empty() && source[0] == '/') {
            if (auto d = f.nodes.find(canonical_or_same(source)); d != f.nodes.end())
                which = d->second;
        }
        if (which == f.name) return {"CLI.disk.mounted", "%s: refused: it is mounted on %s", {path, point}};
        if (!which.empty())
            return {"CLI.disk.partmounted", "%s: refused: its partition %s is mounted on %s", {path, which, point}};
    }
    std::ifstream swaps("/proc/swaps");
    std::getline(swaps, line);  // header
    while (std::getline(swaps, line)) {
        std::string node = line.substr(0, line.find_first_of(" \t"));
        // Swap entries are resolved like mount sources, so an area listed under a link is
        // recognised too.
        if (f.nodes.count(canonical_or_same(node)))
            return {"CLI.disk.swap", "%s: refused: it is in use as swap space", {path}};
    }
    for (const fs::path& dir : f.sys_dirs) {
        std::error_code ec;
        for (const auto& holder : fs::directory_iterator(dir / "holders", ec))
            return {"CLI.disk.held", "%s: refused: it is in use by %s (device mapper, RAID or volume manager)",
                    {path, holder.path().filename().string()}};
    }
    return {};
}

// The drive's own identification where the kernel passes it on, else one built from
// what sysfs knows about the device.
void device_identity(int fd, const DeviceFamily& f, uint64_t sectors, uint16_t words[256]) {
    uint16_t raw[256] = {};
    if (::ioctl(fd, HDIO_GET_IDENTITY, raw) == 0) {
        bool any = false;
        // Words 10 to 46 span the serial, firmware and model texts. A reply that is blank there is
        // treated as no identification, and one is built from sysfs instead.
        for (int i = 10; i < 47; ++i) any = any || raw[i] != 0;
        if (any) {
            std::memcpy(words, raw, 512);
            return;
        }
    }
    fs::path dev = f.sys / "device";
    std::string vendor = read_line(dev / "vendor"), model = read_line(dev / "model");
    // "ATA" is what the kernel's SCSI layer shows for ATA disks in general and says nothing about
    // the maker, so it is not put before the model.
    if (!vendor.empty() && vendor != "ATA" && !model.empty()) model = vendor + " " + model;
    if (model.empty()) model = "BLOCK DEVICE " + f.name;
    std::string serial = read_line(dev / "serial");
    // Depending on the driver the serial belongs to the underlying device or to the disk itself.
    if (serial.empty()) serial = read_line(f.sys / "serial");
    if (serial.empty()) {
        char hex[24];
        // The last resort hashes the kernel name, so this serial changes if the device comes up
        // under another name. "BD" and 16 digits take 18 characters, which fit the buffer with the
        // terminator.
        std::snprintf(hex, sizeof hex, "BD%016llX",
                      static_cast<unsigned long long>(text_hash("/dev/" + f.name)));
        serial = hex;
    }
    std::string firmware = read_line(dev / "rev");
    // SCSI devices call the attribute "rev", NVMe ones "firmware_rev".
    if (firmware.empty()) firmware = read_line(dev / "firmware_rev");
    if (firmware.empty()) firmware = "1.0";
    build_identify(words, model, serial, firmware, sectors);
}

// A loop device's bytes are its backing file's. The kernel gives the file's device and
// inode for the open descriptor and its name in sysfs ("(deleted)" once it is gone).
bool loop_backing_file(int fd, const DeviceFamily& f, BackingFile* out) {
    struct loop_info64 info;
    std::memset(&info, 0, sizeof info);
    // Fails for anything that is not a configured loop device, and the caller then records no
    // backing file.
    if (::ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return false;
    // The kernel's own encoding of the device number (12 bits major, 20 bits minor).
    const uint64_t dev = info.lo_device;
    // Taken apart and packed again with makedev to be comparable with st_dev: 802h is major 8,
    // minor 2, and 100801h is major 8, minor 101h, the upper minor bits lying above the major.
    out->device = uint64_t(makedev(unsigned((dev & 0xfff00) >> 8), unsigned((dev & 0xff) | ((dev >> 12) & 0xfff00))));
    out->inode = info.lo_inode;
    out->path = read_line(f.sys / "loop" / "backing_file");
    struct stat st;
    // The name is kept only if it still leads to the same inode on the same device. Otherwise the
    // path is empty, but device and inode stay valid and the result is still true.
    if (out->path.empty() || ::stat(out->path.c_str(), &st) != 0 || uint64_t(st.st_ino) != out->inode ||
        uint64_t(st.st_dev) != out->device)
        out->path.clear();  // not the file the loop device reads (gone or replaced)
    return true;
}

}  // namespace

// With look_only the device is opened read-only, without the in-use check and without exclusive
// access, so one that is mounted can still be inspected.
std::unique_ptr<DiskBackend> open_block_device(const std::string& path, bool read_only,
                                               std::string* error, bool look_only, Said* said) {
    auto say = [&](const char* key, const char* english, std::vector<std::string> args) {
        args.insert(args.begin(), path);
        vpc::say(error, said, key, english, std::move(args));
        return nullptr;
    };
    auto say_errno = [&](int e) { return say(nullptr, "%s: %s", {std::strerror(e)}); };
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return say_errno(errno);
    if (!S_ISBLK(st.st_mode)) return say("CLI.disk.notblock", "%s: not a block device", {});
    DeviceFamily family;
    if (!family_of(st.st_rdev, &family))
        return say("CLI.disk.unknown", "%s: not known to the kernel's block layer", {});
    // Done before the open, so that a refusal can say what uses the device; the exclusive open
    // could only report that it is busy.
    if (!look_only) {
        Said why = in_use(family, path);
        if (why.key) {
            vpc::say(error, said, why.key, why.english, std::move(why.args));
            return nullptr;
        }
    }

    bool writable = !read_only && !look_only;
    // On a Linux block device O_EXCL without O_CREAT claims the device: the open fails with EBUSY
    // while a mount or another exclusive user holds it.
    int fd = look_only ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                       : ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_EXCL | O_CLOEXEC);
    // Write-protected media are tried again read-only, still with the exclusive claim.
    if (fd < 0 && errno == EROFS && !read_only) {
        fd = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        writable = false;
    }
    if (fd < 0) {
        int e = errno;
        if (e == EBUSY) return say("CLI.disk.busy", "%s: refused: it is in use by another program", {});
        if (e == EACCES || e == EPERM)
            return say("CLI.disk.denied", "%s: permission denied (needs root or membership of the disk group)", {});
        return say_errno(e);
    }
    struct stat opened;
    // The checks above were made for the number found by stat. The path may have come to mean
    // another device since, so the open descriptor must show the same number.
    if (::fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != st.st_rdev) {
        ::close(fd);
        return say("CLI.disk.changed", "%s: the device changed while it was opened", {});
    }
    int ro = 0;
    // If the query fails, the decision made at the open stands.
    if (::ioctl(fd, BLKROGET, &ro) == 0 && ro) writable = false;
    int logical = 0;
    // LBAs and lengths here count 512-byte sectors, so a device with 4096-byte sectors is refused.
    // If the query fails, 512 is assumed.
    if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical != 512) {
        ::close(fd);
        return say("CLI.disk.sectorsize", "%s: sectors of %s bytes are not supported (512 only)",
                   {std::to_string(logical)});
    }
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
        int e = errno;
        ::close(fd);
        return say("CLI.disk.nosize", "%s: cannot read its size: %s", {std::strerror(e)});
    }
    uint64_t sectors = bytes / 512;
    if (sectors == 0) {
        ::close(fd);
        return say("CLI.disk.nomedium", "%s: no medium (size 0)", {});
    }
    if (sectors > 0xFFFFFFFFull) sectors = 0xFFFFFFFFull;  // 32-bit LBA
    uint16_t id[256];
    device_identity(fd, family, sectors, id);
    // From here on the descriptor goes with the FdDisk; the error paths above close it themselves.
    auto disk = std::make_unique<FdDisk>(fd, path, sectors, writable, id, true);
    BackingFile file;
    if (loop_backing_file(fd, family, &file)) disk->set_backing_file(file);
    return disk;
}

}  // namespace vpc
