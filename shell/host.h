#pragma once
// What the program runs under, found once at start-up: disk work is only safe under
// plain DOS or a host that passes BIOS disk access through.
#include <stdint.h>

namespace shell {

enum HostType : uint8_t {
    kHostUnknown = 0,
    kHostDos = 1,
    kHostDesqview = 2,
    kHostWin3Standard = 3,
    kHostWin3Enhanced = 4,
    kHostWin9x = 5,  // needs the physical drive locked around every access
    kHostWinNt = 6,
    kHostOs2 = 7,
    kHostOs2LowVersion = 8,
    kHostE6 = 9,
};

struct HostInfo {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint8_t type = kHostUnknown;
};

extern HostInfo hostInfo;

void detect_host();

// True (after telling the user with "nonDOS") when disk work is not allowed here.
bool refuse_foreign_host();

// 0 or a DOS error code; only the Windows 9x host locks anything.
int32_t lock_drive(uint8_t drive);
int32_t unlock_drive(uint8_t drive);

}  // namespace shell
