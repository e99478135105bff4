#pragma once
// The BIOS disk services' structures in conventional memory, as the BIOS (platform/
// bios_disk.cpp) reads and fills them and the disk layer (disk/bios.cpp, disk/disks.cpp)
// builds and reads them. Freestanding, like platform/bytes.h.
#include <stddef.h>
#include <stdint.h>

#include "platform/bytes.h"

namespace vpc {

// INT 13h 41h: BX 55AAh asks whether the extended services are there; they answer AA55h.
constexpr uint16_t kExtensionsQuery = 0x55AA;
constexpr uint16_t kExtensionsAnswer = 0xAA55;

// INT 13h 42h/43h: the disk address packet at DS:SI.
struct DiskAddressPacket {
    uint8_t size;  // 16; smaller packets are refused
    uint8_t reserved;
    bytes::Le16 count;  // sectors to move; set to 0 when nothing was moved
    bytes::Le16 offset;  // transfer buffer, segment:offset
    bytes::Le16 segment;
    bytes::Le32 lbaLow;
    bytes::Le32 lbaHigh;
};
static_assert(sizeof(DiskAddressPacket) == 16 && alignof(DiskAddressPacket) == 1, "disk address packet");
static_assert(offsetof(DiskAddressPacket, count) == 2 && offsetof(DiskAddressPacket, offset) == 4 &&
                  offsetof(DiskAddressPacket, segment) == 6 && offsetof(DiskAddressPacket, lbaLow) == 8 &&
                  offsetof(DiskAddressPacket, lbaHigh) == 12,
              "disk address packet fields");

// INT 13h 48h: the drive parameters at DS:SI. The caller sets `size` to its buffer's
// length (26 or 30); the BIOS fills the rest and puts the length it used there.
struct DriveParameters {
    bytes::Le16 size;
    bytes::Le16 flags;  // 2: cylinders, heads, sectors are valid
    bytes::Le32 cylinders;
    bytes::Le32 heads;
    bytes::Le32 sectors;
    bytes::Le32 totalLow;
    bytes::Le32 totalHigh;
    bytes::Le16 bytesPerSector;
    bytes::Le32 deviceTable;  // FFFF:FFFF: none; only in the 30-byte form
};
constexpr uint16_t kDriveParametersShort = offsetof(DriveParameters, deviceTable);
constexpr uint16_t kDriveParametersLong = sizeof(DriveParameters);
constexpr uint16_t kGeometryValid = 0x0002;
static_assert(sizeof(DriveParameters) == 30 && alignof(DriveParameters) == 1, "drive parameters");
static_assert(offsetof(DriveParameters, cylinders) == 4 && offsetof(DriveParameters, sectors) == 12 &&
                  offsetof(DriveParameters, totalLow) == 16 && offsetof(DriveParameters, bytesPerSector) == 24 &&
                  kDriveParametersShort == 26,
              "drive parameters fields");

}  // namespace vpc
