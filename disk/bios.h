#pragma once
// The one gateway to the BIOS disk services: every sector transfer of the program passes
// through bios_disk_call, which moves the data through a conventional-memory block and
// issues INT 13h as a simulated real-mode interrupt.
#include <stdint.h>

#include "disk/dos.h"

namespace disk {

struct ChsGeometry {
    uint32_t cylinders = 0, heads = 0, sectors = 0;
};

// Geometry used to turn an LBA into cylinder/head/sector for codes 0x02, 0x03 and 0x30;
// the caller sets it before each such call.
extern ChsGeometry chsGeometry;

// Two paragraphs for the disk address packet and the parameter results; obtained once
// by the disk enumeration.
extern DosBlock packetBuffer;

// Largest LBA + count the cylinder/head/sector form can address: 1024 x 255 x 63.
constexpr uint32_t kChsLimit = 16450560;

// Function codes: 0x02/0x03 CHS read/write, 0x08 parameters, 0x15 disk type, 0x30/0x31
// copy on one disk (CHS/extended; buffer points to the destination LBA), 0x41 extensions
// check, 0x42/0x43 extended read/write, 0x48 extended parameters.
// Result: 0 success; -1 refused or failed (codes 8, 15h, 41h), or no conventional memory;
// 1-255 the BIOS status of a failed transfer; for 0x15 the disk type; or the DOS error of
// the drive lock.
int32_t bios_disk_call(uint8_t code, uint8_t drive, void* buffer, uint32_t count, uint32_t lba);

// The cylinder/head/sector registers for an LBA with chsGeometry: CH, CL, DH.
struct ChsRegisters {
    uint8_t ch, cl, dh;
};
ChsRegisters chs_registers(uint32_t lba);

}  // namespace disk
