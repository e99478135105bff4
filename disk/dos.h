#pragma once
// The DOS services the program uses, in one place under the disk gateway: the simulated
// real-mode interrupt, blocks of conventional memory, what the program runs under, and
// the physical-volume lock that host needs around disk access.
#include <stdint.h>

#include "config/user_port.h"
#include "platform/vpc.h"

namespace dos {

// Issues the interrupt on the register image (DPMI 0300h); true when the carry came back set.
bool interrupt(uint8_t vector, vpc::RealModeRegs& regs);
// The same with AX and BX set and everything else zero; the registers afterwards.
vpc::RealModeRegs call(uint8_t vector, uint16_t ax, uint16_t bx = 0);

}  // namespace dos

namespace disk {

// A block of conventional memory: protected-mode selector and real-mode segment.
struct DosBlock {
    uint16_t selector = 0;
    uint16_t segment = 0;
    explicit operator bool() const { return selector != 0; }
};

// A new block of bytes / 16 + 1 paragraphs; an empty block when DOS has no room.
DosBlock dos_alloc(uint32_t bytes);
void dos_free(uint16_t selector);
// The block's memory (nullptr for an empty block).
uint8_t* dos_pointer(const DosBlock& block);

// A block that is given back when its owner goes.
class DosMemory {
public:
    DosMemory() = default;
    explicit DosMemory(uint32_t bytes) : block_(dos_alloc(bytes)) {}
    ~DosMemory() { reset(); }
    DosMemory(DosMemory&& other) noexcept : block_(other.block_) { other.block_ = {}; }
    DosMemory& operator=(DosMemory&& other) noexcept {
        if (this != &other) {
            reset();
            block_ = other.block_;
            other.block_ = {};
        }
        return *this;
    }
    DosMemory(const DosMemory&) = delete;
    DosMemory& operator=(const DosMemory&) = delete;

    explicit operator bool() const { return bool(block_); }
    const DosBlock& block() const { return block_; }
    uint16_t segment() const { return block_.segment; }
    uint8_t* data() const { return dos_pointer(block_); }
    void reset() {
        if (block_) dos_free(block_.selector);
        block_ = {};
    }

private:
    DosBlock block_;
};

}  // namespace disk

namespace dos {

// What the program runs under, found once at start-up: disk work is only safe under
// plain DOS or a host that passes BIOS disk access through.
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
bool refuse_foreign_host(UserPort& user);

// 0 or a DOS error code; only the Windows 9x host locks anything.
int32_t lock_drive(uint8_t drive);
int32_t unlock_drive(uint8_t drive);

}  // namespace dos
