#include "disk/disks.h"

#include <bit>
#include <cstring>

#include "disk/bios.h"
#include "disk/records.h"
#include "platform/bios_records.h"
#include "platform/vpc.h"

namespace disk {

static_assert(std::endian::native == std::endian::little, "DiskInfo is stored as it lies");

namespace {

constexpr uint16_t kAtaBases[4] = {0x1F0, 0x170, 0x1E8, 0x168};

// IDENTIFY DEVICE at position p (controller p / 2, device p mod 2); false when no device
// answers.
bool read_identification(int p, uint16_t words[256]) {
    const uint16_t base = kAtaBases[p / 2];
    // Selects the device: position 3 is device 1 at base 0x170, so 0x10 goes to port 0x176.
    vpc::port_out8(uint16_t(base + 6), uint8_t((p % 2) * 16));
    uint8_t status = vpc::port_in8(uint16_t(base + 7));
    if (status == 0x00 || status == 0xFF) return false;
    // Up to 10,000 polls after the read that found the device.
    for (int polls = 0; (status & 0x80) && polls < 10000; ++polls)
        status = vpc::port_in8(uint16_t(base + 7));
    if (status & 0x80) return false;
    vpc::port_out8(uint16_t(base + 7), 0xEC);
    int polls = 0;
    do {
        status = vpc::port_in8(uint16_t(base + 7));
    } while ((status & 0x80) && ++polls < 1000000);
    // The data may be read only when the device is no longer busy (0x80), reports no error (0x01)
    // and requests a transfer (0x08).
    if ((status & 0x80) || (status & 0x01) || !(status & 0x08)) return false;
    for (int i = 0; i < 256; ++i) words[i] = vpc::port_in16(base);
    return true;
}

void assign_identification(DiskInfo* slots, const bool* filled, int count, const uint16_t words[256]) {
    const uint32_t lba_count = uint32_t(words[60]) | uint32_t(words[61]) << 16;
    // The window allows for BIOSes that hide up to one cylinder (255 x 63) of the disk.
    const uint32_t low = lba_count - 16065;
    for (int i = 0; i < count; ++i) {
        if (!filled[i]) continue;
        DiskInfo& d = slots[i];
        if (d.flags & kHasIdentify) continue;
        uint32_t total = d.totalSectorsLow;
        // Unsigned: a count below 16065 wraps and leaves an empty window.
        if ((total >= low && total <= lba_count) || count == 1) {
            std::memcpy(d.identify, words, sizeof d.identify);
            d.flags |= kHasIdentify;
            return;
        }
    }
}

int32_t transfer(uint8_t extended_code, uint8_t chs_code, const DiskInfo* disk, void* buffer,
                 uint32_t count, uint32_t lba) {
    if (!disk) return -1;
    if (disk->flags & kExtended)
        return bios_disk_call(extended_code, disk->drive, buffer, count, lba);
    // The gateway converts the LBA with this shared geometry, which may still belong to another
    // disk or the floppy.
    chsGeometry = {disk->cylinders, disk->heads, disk->sectorsPerTrack};
    return bios_disk_call(chs_code, disk->drive, buffer, count, lba);
}

int floppy_transfer(const FloppyGeometry& floppy, uint8_t code, uint32_t lba, uint32_t count, void* buffer) {
    if (!floppy.present) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            chsGeometry = {floppy.cylinders, floppy.heads, floppy.sectors};
            done = bios_disk_call(code, 0, static_cast<uint8_t*>(buffer) + size_t(i) * 512, 1,
                                  lba + i) == 0;
        }
        if (!done) return -2;
    }
    return 0;
}

}  // namespace

int DiskTable::enumerate() {
    if (built_) return count_;
    // Holds a disk address packet or the drive parameters, whichever is used.
    static_assert(sizeof(vpc::DriveParameters) >= sizeof(vpc::DiskAddressPacket));
    if (!packetBuffer) packetBuffer = dos_alloc(sizeof(vpc::DriveParameters));
    if (!packetBuffer) return -1;  // the table is not built; a later call tries again
    *this = DiskTable{};
    built_ = true;
    int count = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t drive = uint8_t(0x80 + i);
        if (bios_disk_call(0x15, drive, nullptr, 0, 0) != 3) continue;
        DiskInfo& d = slots_[i];
        d = DiskInfo{};
        d.drive = drive;
        filled_[i] = true;
        if (bios_disk_call(0x08, drive, nullptr, 0, 0) != 0) continue;
        const uint8_t* p = dos_pointer(packetBuffer);
        vpc::DriveParameters params = load_record<vpc::DriveParameters>(p);
        d.cylinders = params.cylinders.get();
        d.heads = params.heads.get();
        d.sectorsPerTrack = params.sectors.get();
        d.totalSectorsLow = params.totalLow.get();
        d.totalSectorsHigh = params.totalHigh.get();
        ++count;
        if (bios_disk_call(0x41, drive, nullptr, 0, 0) != 0) continue;
        if (bios_disk_call(0x48, drive, nullptr, 0, 0) != 0) continue;
        params = load_record<vpc::DriveParameters>(p);
        d.totalSectorsLow = params.totalLow.get();
        d.totalSectorsHigh = params.totalHigh.get();
        d.flags |= kExtended;
        if (d.heads && d.sectorsPerTrack)
            d.cylinders = d.totalSectorsLow / d.heads / d.sectorsPerTrack;
    }
    count_ = count;
    for (int position = 0; position < 8; ++position) {
        uint16_t words[256];
        if (read_identification(position, words)) assign_identification(slots_, filled_, count_, words);
    }
    if (bios_disk_call(0x08, 0, nullptr, 0, 0) == 0) {
        const vpc::DriveParameters params = load_record<vpc::DriveParameters>(dos_pointer(packetBuffer));
        floppy_.present = true;
        floppy_.cylinders = params.cylinders.get();
        floppy_.heads = params.heads.get();
        floppy_.sectors = params.sectors.get();
    }
    return count_;
}

DiskInfo* DiskTable::at(int index) {
    if (index < 0 || index >= count_ || index >= 8 || !filled_[index]) return nullptr;
    return &slots_[index];
}

const DiskInfo* DiskTable::at(int index) const { return const_cast<DiskTable*>(this)->at(index); }

void DiskTable::reset() {
    *this = DiskTable{};
    packetBuffer = {};
}

int32_t disk_read(const DiskInfo* disk, uint32_t lba, uint32_t count, void* buffer) {
    return transfer(0x42, 0x02, disk, buffer, count, lba);
}

int32_t disk_write(const DiskInfo* disk, uint32_t lba, uint32_t count, const void* buffer) {
    return transfer(0x43, 0x03, disk, const_cast<void*>(buffer), count, lba);
}

int32_t disk_copy(const DiskInfo* disk, uint32_t source, uint32_t destination, uint32_t count) {
    uint8_t where[4];
    // The copy functions take the source as their LBA and find the destination through the buffer
    // pointer.
    store32(where, destination);
    return transfer(0x31, 0x30, disk, where, count, source);
}

int disk_ident_text(const DiskInfo* disk, int kind, char* buffer, size_t size) {
    static const struct {
        int first_word, characters;
    } fields[] = {{27, 40}, {23, 8}, {10, 20}, {128, 64}};
    if (!disk || !(disk->flags & kHasIdentify) || kind < 1 || kind > 4) return -1;
    const auto& f = fields[kind - 1];
    size_t n = size < size_t(f.characters) ? size : size_t(f.characters);
    // Characters are stored two to a word, first one in the high byte, so only whole pairs are
    // copied: a size of 7 gives 6 characters.
    n &= ~size_t(1);
    for (size_t i = 0; i < n; i += 2) {
        uint16_t w = disk->identify[f.first_word + int(i / 2)];
        buffer[i] = char(w >> 8);
        buffer[i + 1] = char(w & 0xFF);
    }
    // There is a terminator only if room is left: the 40-character text ends in a zero with a size
    // of 41, but not with 40.
    if (n < size) buffer[n] = '\0';
    return int(n);
}

int floppy_read(const FloppyGeometry& drive, uint32_t lba, uint32_t count, void* buffer) {
    return floppy_transfer(drive, 0x02, lba, count, buffer);
}

int floppy_write(const FloppyGeometry& drive, uint32_t lba, uint32_t count, const void* buffer) {
    return floppy_transfer(drive, 0x03, lba, count, const_cast<void*>(buffer));
}

}  // namespace disk
