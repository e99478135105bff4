/*
 * Answers the disk BIOS calls of the virtual PC from one shared table of attached drives, and
 * opens image files as backends for that table. bios_int13 finds the drive from DL and picks the
 * handler from AH; the CHS and the packet handlers each turn their addressing into an LBA and a
 * memory address and meet in transfer. That resolves the memory and passes on to transfer_host,
 * which hard_disk_transfer calls directly with a host buffer, so range checks, write protection
 * and hooks apply to both. bios_disks_reset empties the table and drops the hooks too, so hooks
 * have to be set after a reset.
 */
#include "platform/bios_disk.h"

#include "platform/fd_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ata.h"
#include "platform/bios_records.h"
#include "platform/bytes.h"

namespace vpc {

namespace {

// BIOS status bytes
constexpr uint8_t kBadCommand = 0x01;
constexpr uint8_t kWriteProtected = 0x03;
constexpr uint8_t kSectorNotFound = 0x04;
constexpr uint8_t kDmaBoundary = 0x09;
constexpr uint8_t kBadSector = 0x10;
constexpr uint8_t kNoMedia = 0xAA;
constexpr uint8_t kWriteFault = 0xCC;

// Owns its backend; the geometry is settled when the drive is attached, not worked out per
// request.
struct Drive {
    std::unique_ptr<DiskBackend> disk;
    Geometry geometry;        // what function 08h reports (cylinders uncapped)
    bool extensions = false;  // 41h-48h answer
};

struct Disks {
    // A disk's index is its BIOS number minus 80h, so disks are appended or cleared together.
    // Appending can move the elements, so a Drive pointer must not be kept across an attach.
    std::vector<Drive> hard;
    Drive floppy;
    bool floppy_present = false;
    bool ata_attached = false;
    FaultHook fault;
    TransferDoneHook done;
};

Disks& disks() {
    static Disks d;
    return d;
}

// Number 0 is the diskette drive and 80h upwards index the hard disks; with two disks attached,
// 80h and 81h resolve while 82h and 01h give null.
Drive* drive_for(uint8_t number) {
    Disks& d = disks();
    if (number == 0) return d.floppy_present ? &d.floppy : nullptr;
    if (number >= 0x80 && number < 0x80 + d.hard.size()) return &d.hard[number - 0x80];
    return nullptr;
}

// Sets only AH and the carry flag. It returns nothing, which lets handlers leave with "return
// fail(...)".
void fail(RealModeRegs& r, uint8_t status) {
    r.set_ah(status);
    r.set_carry(true);
}

void ok(RealModeRegs& r) {
    r.set_ah(0);
    r.set_carry(false);
}

// Moves `count` sectors between the drive and host memory.
uint8_t transfer_host(uint8_t number, Drive& d, uint64_t lba, uint32_t count, uint8_t* mem,
                      bool write) {
    // The count is compared with the sectors left after lba, so no sum can wrap; the first test
    // keeps that subtraction from going below zero. With 100 sectors, lba 98 and count 2 pass
    // while count 3 is refused as a whole.
    if (lba >= d.disk->sector_count() || count > d.disk->sector_count() - lba)
        return kSectorNotFound;
    if (write && !d.disk->writable()) return kWriteProtected;
    if (Disks& all = disks(); all.fault) {
        // A nonzero answer from the hook replaces the transfer. kLostWrite is turned into 0, so
        // the caller sees success although the backend was not called, and the done hook is
        // skipped as well.
        if (uint8_t status = all.fault(number, lba, count, write)) return status == kLostWrite ? 0 : status;
    }
    uint8_t status = 0;
    if (write) status = d.disk->write(lba, count, mem) ? 0 : kWriteFault;
    else status = d.disk->read(lba, count, mem) ? 0 : kBadSector;
    // Runs only after the backend has reported success, so the hook does not hear of refused,
    // failed or lost transfers.
    if (Disks& all = disks(); status == 0 && all.done) all.done(number, lba, count, write);
    return status;
}

// Moves `count` sectors between the drive and conventional memory at `address`.
uint8_t transfer(uint8_t number, Drive& d, uint64_t lba, uint32_t count, uint32_t address,
                 bool write) {
    // A count of zero succeeds before the address or the LBA is looked at.
    if (count == 0) return 0;
    // The buffer is requested as one contiguous range. The largest count a packet can carry,
    // 65535, makes 33,553,920 bytes, which fits the 32-bit length.
    uint8_t* mem = linear(address, count * 512u);
    if (!mem) return kDmaBoundary;
    return transfer_host(number, d, lba, count, mem, write);
}

void chs_transfer(RealModeRegs& r, Drive& d, bool write) {
    uint32_t count = r.al();
    // Ten bits of cylinder: CH holds the low eight, the top two bits of CL become bits 8 and 9. CH
    // 34h with CL C1h means cylinder 334h, sector 1.
    uint32_t cylinder = uint32_t(r.ch()) | (uint32_t(r.cl() & 0xC0) << 2);
    uint32_t sector = r.cl() & 0x3F;
    uint32_t head = r.dh();
    const Geometry& g = d.geometry;
    // Sectors count from 1, heads and cylinders from 0, hence the different comparisons. A
    // geometry with zero heads or sectors is refused here too.
    if (count == 0 || sector == 0 || sector > g.sectors || head >= g.heads ||
        cylinder >= g.cylinders) {
        fail(r, count == 0 ? kBadCommand : kSectorNotFound);
        return;
    }
    // With 16 heads and 63 sectors, cylinder 1, head 2, sector 3 gives (1 * 16 + 2) * 63 + 3 - 1 =
    // 1136.
    uint64_t lba = (uint64_t(cylinder) * g.heads + head) * g.sectors + sector - 1;
    // The offset is BX alone; the cast drops the upper half of EBX.
    uint8_t status = transfer(r.dl(), d, lba, count, uint32_t(r.es) * 16 + uint16_t(r.ebx), write);
    if (status) {
        // A transfer is reported as all or nothing, so a failure tells the caller that zero
        // sectors were moved.
        r.set_al(0);
        fail(r, status);
    } else {
        ok(r);
        r.set_al(uint8_t(count));
    }
}

void packet_transfer(RealModeRegs& r, Drive& d, bool write) {
    uint8_t* at = linear(uint32_t(r.ds) * 16 + r.si(), sizeof(DiskAddressPacket));
    if (!at) return fail(r, kBadCommand);
    // Works on a copy, because a read may put its data over the packet itself; the values in use
    // must not change with it.
    DiskAddressPacket packet = bytes::load_record<DiskAddressPacket>(at);
    // A packet that claims more than 16 bytes is accepted and the excess ignored.
    if (packet.size < sizeof packet) return fail(r, kBadCommand);
    uint32_t count = packet.count.get();
    uint32_t address = uint32_t(packet.segment.get()) * 16 + packet.offset.get();
    uint64_t lba = uint64_t(packet.lbaLow.get()) | uint64_t(packet.lbaHigh.get()) << 32;
    uint8_t status = transfer(r.dl(), d, lba, count, address, write);
    if (status) {
        // Nothing transferred; only the count is written, the rest may be the buffer's.
        bytes::store16(at + offsetof(DiskAddressPacket, count), 0);
        fail(r, status);
    } else {
        ok(r);
    }
}

void get_parameters(RealModeRegs& r, Drive* d, uint8_t number) {
    Disks& all = disks();
    if (!d) {
        fail(r, kBadCommand);
        return;
    }
    const Geometry& g = d->geometry;
    // CH and CL have room for a ten-bit cylinder number, so larger disks are reported with 1024
    // cylinders; the stored geometry stays uncapped.
    uint32_t cylinders = std::min<uint32_t>(g.cylinders, 1024);
    // The registers carry the highest number, not the count; the test keeps zero cylinders from
    // wrapping round.
    uint32_t max_cylinder = cylinders ? cylinders - 1 : 0;
    r.set_ch(uint8_t(max_cylinder));
    // The highest cylinder 1023 (3FFh) with 63 sectors gives CH FFh and CL 3Fh | C0h = FFh.
    r.set_cl(uint8_t((g.sectors & 0x3F) | ((max_cylinder >> 2) & 0xC0)));
    r.set_dh(uint8_t(g.heads - 1));
    if (number == 0) {
        r.set_dl(1);
        uint64_t total = d->disk->sector_count();
        // The drive type follows from the capacity: 2880 sectors, a 1.44 MB diskette, gives 4, and
        // anything larger gives 6.
        r.set_bl(total <= 1440 ? 3 : total <= 2400 ? 2 : total <= 2880 ? 4 : 6);
    } else {
        r.set_dl(uint8_t(all.hard.size()));
    }
    r.set_al(0);
    ok(r);
}

void extended_parameters(RealModeRegs& r, Drive& d) {
    // The full 30 bytes must be addressable even if the caller announces the 26-byte form, since
    // the whole record is loaded first.
    uint8_t* at = linear(uint32_t(r.ds) * 16 + r.si(), sizeof(DriveParameters));
    if (!at) {
        fail(r, kBadCommand);
        return;
    }
    DriveParameters p = bytes::load_record<DriveParameters>(at);
    const uint16_t size = p.size.get();
    if (size < kDriveParametersShort) {
        fail(r, kBadCommand);
        return;
    }
    uint64_t total = d.disk->sector_count();
    const Geometry& g = d.geometry;
    // Computed from the real sector count rather than taken from the geometry. An incomplete last
    // cylinder is left out: 20200 sectors with 16 heads and 63 sectors give 20. A zero divisor
    // yields 0.
    uint32_t cylinders =
        g.heads && g.sectors ? uint32_t(std::min<uint64_t>(total / (uint64_t(g.heads) * g.sectors),
                                                           0xFFFFFFFFu))
                             : 0;
    // Announced sizes of 26 to 29 bytes get the short form, 30 and above the long one.
    const uint16_t used = size >= kDriveParametersLong ? kDriveParametersLong : kDriveParametersShort;
    p.size.set(used);
    p.flags.set(kGeometryValid);
    p.cylinders.set(cylinders);
    p.heads.set(g.heads);
    p.sectors.set(g.sectors);
    p.totalLow.set(uint32_t(total));
    p.totalHigh.set(uint32_t(total >> 32));
    p.bytesPerSector.set(512);
    p.deviceTable.set(0xFFFFFFFF);  // none
    // A 26-byte buffer ends before the device table: nothing is written behind it.
    std::memcpy(at, &p, used);
    ok(r);
}

}  // namespace

void bios_int13(RealModeRegs& r) {
    uint8_t number = r.dl();
    Drive* d = drive_for(number);
    switch (r.ah()) {
        case 0x00:  // reset
            if (d) ok(r); else fail(r, kBadCommand);
            return;
        case 0x02:
        case 0x03:
            // Only the diskette drive can be empty; a hard disk number without a disk is a bad
            // request.
            if (!d) return fail(r, number == 0 ? kNoMedia : kBadCommand);
            return chs_transfer(r, *d, r.ah() == 0x03);
        case 0x08:
            return get_parameters(r, d, number);
        case 0x15:
            // For this function AH is the drive type, not a status, so a missing drive is a
            // successful answer of 0.
            if (!d) {
                r.set_ah(0);  // no such drive
                r.set_carry(false);
                return;
            }
            if (number == 0) {
                r.set_ah(0x02);  // diskette with change line
            } else {
                uint64_t total = d->disk->sector_count();
                // The sector count goes out as CX:DX, so 123456h becomes CX 0012h and DX 3456h.
                // This overwrites the drive number in DL.
                r.set_cx(uint16_t(total >> 16));
                r.set_dx(uint16_t(total));
                r.set_ah(0x03);
            }
            r.set_carry(false);
            return;
        case 0x41:
            if (!d || !d->extensions || r.bx() != kExtensionsQuery) return fail(r, kBadCommand);
            r.set_bx(kExtensionsAnswer);
            // AH carries a value here rather than a status, so ok(), which would zero it, is not
            // used.
            r.set_ah(0x30);
            r.set_cx(0x0001);  // packet access
            r.set_carry(false);
            return;
        case 0x42:
        case 0x43:
            if (!d || !d->extensions) return fail(r, kBadCommand);
            return packet_transfer(r, *d, r.ah() == 0x43);
        case 0x48:
            if (!d || !d->extensions) return fail(r, kBadCommand);
            return extended_parameters(r, *d);
        default:
            return fail(r, kBadCommand);
    }
}

// Destroys the backends, so pointers handed out by hard_disk and floppy_disk are invalid
// afterwards. The controller is unplugged only if a disk had plugged it in, but its state is reset
// either way.
void bios_disks_reset() {
    Disks& d = disks();
    d.hard.clear();
    d.floppy = Drive{};
    d.floppy_present = false;
    d.fault = nullptr;
    d.done = nullptr;
    if (d.ata_attached) detach_port_device(&ata_controller());
    d.ata_attached = false;
    ata_controller().reset();
}

// Picks the smallest head count that keeps the disk within 1024 cylinders of 63 sectors. 2,000,000
// sectors exceed 1024 * 63 * 16 = 1,032,192 but not twice that, so they get 32 heads and 2,000,000
// / 2016 = 992 cylinders. With 255 heads the cylinder count may go beyond 1024.
Geometry lba_assisted_geometry(uint64_t total) {
    Geometry g;
    g.sectors = 63;
    const uint64_t per_cylinder_limit = 1024ull * 63;
    if (total <= per_cylinder_limit * 16) g.heads = 16;
    else if (total <= per_cylinder_limit * 32) g.heads = 32;
    else if (total <= per_cylinder_limit * 64) g.heads = 64;
    else if (total <= per_cylinder_limit * 128) g.heads = 128;
    else g.heads = 255;
    uint64_t cylinders = total / (uint64_t(g.heads) * g.sectors);
    // A disk smaller than one cylinder still gets one; transfer_host then refuses sectors past its
    // end.
    g.cylinders = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(cylinders, 0xFFFFFFFFu)));
    return g;
}

// Returns the BIOS number, 80h for the first disk and 87h for the eighth, or 0 when there is no
// backend or no room left. 0 cannot be mistaken for a hard disk.
uint8_t attach_hard_disk(std::unique_ptr<DiskBackend> disk, const HardDiskOptions& options) {
    Disks& d = disks();
    if (!disk || d.hard.size() >= 8) return 0;
    Drive drive;
    // The caller's geometry counts only if all three values are nonzero. The fallback reads the
    // sector count, so this has to come before the backend is moved into the drive.
    drive.geometry = options.geometry.heads && options.geometry.sectors && options.geometry.cylinders
                         ? options.geometry
                         : lba_assisted_geometry(disk->sector_count());
    drive.extensions = options.extensions;
    drive.disk = std::move(disk);
    d.hard.push_back(std::move(drive));
    if (!d.ata_attached) {
        ata_controller().reset();
        attach_port_device(&ata_controller());
        d.ata_attached = true;
    }
    return uint8_t(0x80 + d.hard.size() - 1);
}

// Replaces a diskette already present and destroys its backend; a null backend leaves the drive as
// it was.
bool attach_floppy(std::unique_ptr<DiskBackend> disk, const Geometry& geometry) {
    if (!disk) return false;
    Disks& d = disks();
    d.floppy.disk = std::move(disk);
    d.floppy.geometry = geometry;
    d.floppy.extensions = false;
    d.floppy_present = true;
    return true;
}

int hard_disk_count() { return int(disks().hard.size()); }

// The pointer is borrowed. It survives further attaches, which move only the owning pointer, but
// not bios_disks_reset.
DiskBackend* hard_disk(int index) {
    Disks& d = disks();
    return index >= 0 && size_t(index) < d.hard.size() ? d.hard[size_t(index)].disk.get() : nullptr;
}

Geometry hard_disk_geometry(int index) {
    Disks& d = disks();
    return index >= 0 && size_t(index) < d.hard.size() ? d.hard[size_t(index)].geometry : Geometry{};
}

bool hard_disk_extensions(int index) {
    Disks& d = disks();
    return index >= 0 && size_t(index) < d.hard.size() && d.hard[size_t(index)].extensions;
}

DiskBackend* floppy_disk() { return disks().floppy_present ? disks().floppy.disk.get() : nullptr; }

// Needs a hard disk with extensions. The buffer must hold count * 512 bytes, and unlike a packet
// request a count of zero is refused.
uint8_t hard_disk_transfer(uint8_t drive, uint64_t lba, uint32_t count, void* buffer, bool write) {
    Drive* d = drive_for(drive);
    if (!d || drive < 0x80 || !d->extensions) return kBadCommand;
    if (count == 0 || !buffer) return kBadCommand;
    return transfer_host(drive, *d, lba, count, static_cast<uint8_t*>(buffer), write);
}

bool hard_disk_flush(uint8_t drive) {
    Drive* d = drive_for(drive);
    return d && drive >= 0x80 && d->disk->flush();
}

void hard_disk_start_writeback(uint8_t drive, uint64_t lba, uint32_t count) {
    Drive* d = drive_for(drive);
    if (d && drive >= 0x80) d->disk->start_writeback(lba, count);
}

// An empty hook switches the feature off, since transfer_host tests each hook before calling it.
void set_fault_hook(FaultHook hook) { disks().fault = std::move(hook); }
void set_transfer_done_hook(TransferDoneHook hook) { disks().done = std::move(hook); }

// ---- image files ----

namespace {

// IDENTIFY data of an image: the model from the file's name, a serial that stays with the
// image's location.
void image_identity(const std::string& path, uint64_t sectors, uint16_t id[256]) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    char* real = ::realpath(path.c_str(), nullptr);
    // Resolving links and relative parts gives one file the same serial whichever way it is named;
    // if that fails, the path is hashed as given.
    std::string where = real ? real : path;
    std::free(real);
    char serial[24];
    std::snprintf(serial, sizeof serial, "VD%016llX", static_cast<unsigned long long>(text_hash(where)));
    build_identify(id, "VIRTUAL DISK " + name, serial, "1.0", sectors);
}

std::unique_ptr<DiskBackend> open_image_as(const std::string& path, bool create_missing,
                                           uint64_t create_sectors, bool read_only,
                                           std::string* error, Said* said);

}  // namespace

std::unique_ptr<DiskBackend> open_image(const std::string& path, bool create_missing,
                                        uint64_t create_sectors, std::string* error, Said* said) {
    return open_image_as(path, create_missing, create_sectors, false, error, said);
}

std::unique_ptr<DiskBackend> open_image_read_only(const std::string& path, std::string* error, Said* said) {
    return open_image_as(path, false, 0, true, error, said);
}

namespace {

std::unique_ptr<DiskBackend> open_image_as(const std::string& path, bool create_missing,
                                           uint64_t create_sectors, bool read_only,
                                           std::string* error, Said* said) {
    // Returns a null pointer so that failures can be reported and left in one statement. The path
    // is put in front of the arguments because each message begins with it.
    auto say = [&](const char* key, const char* english, std::vector<std::string> args = {}) {
        args.insert(args.begin(), path);
        vpc::say(error, said, key, english, std::move(args));
        return nullptr;
    };
    auto say_errno = [&](int e) { return say(nullptr, "%s: %s", {std::strerror(e)}); };
    // O_NONBLOCK: a FIFO named by mistake must not hang the open; it is refused below.
    int flags = (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    if (create_missing && !read_only) flags |= O_CREAT;
    int fd = ::open(path.c_str(), flags, 0644);
    bool writable = !read_only;
    // Only refusals over permission or a read-only file system lead to a second, read-only try;
    // other errors, such as a missing file, are reported.
    if (fd < 0 && !read_only && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        writable = false;
    }
    if (fd < 0) return say_errno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        int e = errno;
        ::close(fd);
        return say_errno(e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return say("CLI.notregular", "%s: not a regular file");
    }
    // An image without any write permission was made read-only by its owner; root could
    // open it for writing all the same, but it is taken as the owner meant it.
    if (writable && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) writable = false;
    // Only an empty file is given a size; an image with content keeps its length.
    if (st.st_size == 0 && create_missing && create_sectors) {
        if (::ftruncate(fd, off_t(create_sectors * 512)) != 0) {
            int e = errno;
            ::close(fd);
            return say_errno(e);
        }
        st.st_size = off_t(create_sectors * 512);
    }
    // Bytes after the last full sector are not reachable: a file of 1000 bytes has one sector.
    uint64_t sectors = uint64_t(st.st_size) / 512;
    if (sectors == 0) {
        ::close(fd);
        return say("CLI.disk.small", "%s: image is smaller than one sector");
    }
    if (sectors > 0xFFFFFFFFull) sectors = 0xFFFFFFFFull;  // 32-bit LBA
    uint16_t id[256];
    image_identity(path, sectors, id);
    auto disk = std::make_unique<FdDisk>(fd, path, sectors, writable, id, false);
    // Device and inode identify the file even if it is reached under another name.
    disk->set_backing_file(BackingFile{uint64_t(st.st_dev), uint64_t(st.st_ino), path});
    return disk;
}

}  // namespace

}  // namespace vpc
