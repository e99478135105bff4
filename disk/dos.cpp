/*
 * Finds out which host the program runs under and wraps the real-mode interrupts and conventional
 * memory that disk work needs. detect_host leaves its answer in the shared hostInfo, which
 * refuse_foreign_host and the drive locks read, so it has to run before them. Until then the type
 * is kHostUnknown, which is refused and locks nothing.
 */
#include "disk/dos.h"

#include "config/catalog.h"

namespace dos {

HostInfo hostInfo;

bool interrupt(uint8_t vector, vpc::RealModeRegs& regs) {
    vpc::simulate_interrupt(vector, regs);
    return regs.carry();
}

vpc::RealModeRegs call(uint8_t vector, uint16_t ax, uint16_t bx) {
    vpc::RealModeRegs r{};
    r.set_ax(ax);
    r.set_bx(bx);
    interrupt(vector, r);
    return r;
}

// The first probe that answers wins, and plain DOS is what remains when none does. Only the E6 and
// DOS branches fill in a version; the others leave it at 0.0.
void detect_host() {
    hostInfo = HostInfo{};
    vpc::RealModeRegs r = call(0x21, 0x3306);
    // BL is the major version and BH the minor, so 3205h reads as 5.50, the version NT gives its
    // DOS programs.
    if (r.bx() == 0x3205) {
        hostInfo.type = kHostWinNt;
        return;
    }
    r = call(0x2F, 0x4680);
    if (r.ax() == 0) {
        hostInfo.type = kHostWin3Standard;
        return;
    }
    r = call(0x2F, 0x1683, 0);
    if (r.bx() != 0) {
        r = call(0x2F, 0x4A33);
        hostInfo.type = r.ax() != 0 ? kHostWin3Enhanced : kHostWin9x;
        return;
    }
    r = call(0x15, 0x1022, 0);
    if (r.bx() != 0) {
        hostInfo.type = kHostDesqview;
        return;
    }
    r = call(0x2F, 0x4010);
    // AX goes in as 4010h and comes back unchanged when nothing handles the call.
    if (r.ax() != 0x4010) {
        r = call(0x21, 0x3306);
        hostInfo.type = r.bl() >= 10 ? kHostOs2 : kHostOs2LowVersion;
        return;
    }
    // The vector's high word is its segment; the interrupt is issued only if that points into the
    // BIOS ROM area.
    if ((vpc::interrupt_vector(0xE6) >> 16) == 0xF000) {
        r = call(0xE6, 0x4010, 0);
        if (r.ax() == 0xAA55) {
            hostInfo.type = kHostE6;
            hostInfo.major = r.bh();
            hostInfo.minor = r.bl();
            return;
        }
    }
    r = call(0x21, 0x3000);
    hostInfo.type = kHostDos;
    hostInfo.major = r.al();
    hostInfo.minor = r.ah();
}

bool refuse_foreign_host(UserPort& user) {
    switch (hostInfo.type) {
        case kHostDos:
        case kHostWin3Standard:
        case kHostWin3Enhanced:
        case kHostWin9x:
            return false;
        default:
            user.message(message_text(user, "nonDOS").text(), mfOKButton);
            return true;
    }
}

namespace {
// Returns 0 without an interrupt on other hosts, and AX as the error code when carry is set.
// Locking drive 80h at level 1 passes BX = 0180h.
int32_t volume_lock(uint16_t function, uint8_t drive, uint8_t level) {
    if (hostInfo.type != kHostWin9x) return 0;
    vpc::RealModeRegs r{};
    r.set_ax(0x440D);
    r.set_cx(function);
    r.set_bl(drive);
    r.set_bh(level);
    r.set_dx(0);
    return interrupt(0x21, r) ? r.ax() : 0;
}
}  // namespace

int32_t lock_drive(uint8_t drive) { return volume_lock(0x084B, drive, 1); }
int32_t unlock_drive(uint8_t drive) { return volume_lock(0x086B, drive, 0); }

}  // namespace dos

namespace disk {

DosBlock dos_alloc(uint32_t bytes) {
    uint32_t paragraphs = bytes / 16 + 1;
    DosBlock block;
    // The DPMI call takes a 16-bit paragraph count, so a larger request is refused here, not
    // truncated.
    if (paragraphs > 0xFFFF) return block;
    if (!vpc::dpmi_allocate_dos(uint16_t(paragraphs), &block.segment, &block.selector))
        return DosBlock{};
    return block;
}

void dos_free(uint16_t selector) { vpc::dpmi_free_dos(selector); }

uint8_t* dos_pointer(const DosBlock& block) {
    return block ? vpc::selector_base(block.selector) : nullptr;
}

}  // namespace disk
