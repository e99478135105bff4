#include "shell/host.h"

#include "platform/vpc.h"
#include "config/catalog.h"
#include "config/message_box.h"

namespace shell {

HostInfo hostInfo;

namespace {

vpc::RealModeRegs call(uint8_t vector, uint16_t ax, uint16_t bx = 0) {
    vpc::RealModeRegs r{};
    r.set_ax(ax);
    r.set_bx(bx);
    vpc::simulate_interrupt(vector, r);
    return r;
}

}  // namespace

void detect_host() {
    hostInfo = HostInfo{};
    vpc::RealModeRegs r = call(0x21, 0x3306);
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
    if (r.ax() != 0x4010) {
        r = call(0x21, 0x3306);
        hostInfo.type = r.bl() >= 10 ? kHostOs2 : kHostOs2LowVersion;
        return;
    }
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

bool refuse_foreign_host() {
    switch (hostInfo.type) {
        case kHostDos:
        case kHostWin3Standard:
        case kHostWin3Enhanced:
        case kHostWin9x:
            return false;
        default:
            message_box(0x0400, message_text("nonDOS").text());
            return true;
    }
}

static int32_t volume_lock(uint16_t function, uint8_t drive, uint8_t level) {
    if (hostInfo.type != kHostWin9x) return 0;
    vpc::RealModeRegs r{};
    r.set_ax(0x440D);
    r.set_cx(function);
    r.set_bl(drive);
    r.set_bh(level);
    r.set_dx(0);
    vpc::simulate_interrupt(0x21, r);
    return r.carry() ? r.ax() : 0;
}

int32_t lock_drive(uint8_t drive) { return volume_lock(0x084B, drive, 1); }
int32_t unlock_drive(uint8_t drive) { return volume_lock(0x086B, drive, 0); }

}  // namespace shell
