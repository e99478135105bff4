/*
 * Reads a whole font file into memory, copies it to a DOS block that real-mode code can address,
 * and has interrupt 10h load it. The DOS block is only taken once all the bytes are there.
 */
#include "config/screen_font.h"

#include <cstring>

#include "platform/sysio.h"
#include "platform/vpc.h"

void load_screen_font(const char* fileName) {
    if (!fileName || !*fileName) return;
    int handle = sys::open_read(fileName);
    if (handle < 0) return;
    uint8_t glyphs[kScreenFontBytes];
    int32_t got = 0;
    // A read may bring fewer bytes than asked, so it goes on until the font is complete or input
    // ends.
    while (got < kScreenFontBytes) {
        int32_t n = sys::read(handle, glyphs + got, uint32_t(kScreenFontBytes - got));
        if (n <= 0) break;
        got += n;
    }
    if (got < kScreenFontBytes) {
        sys::close(handle);
        return;
    }
    uint16_t segment = 0, selector = 0;
    if (!vpc::dpmi_allocate_dos(kScreenFontBytes / 16, &segment, &selector)) {
        sys::close(handle);
        return;
    }
    std::memcpy(vpc::selector_base(selector), glyphs, kScreenFontBytes);
    vpc::RealModeRegs regs{};
    regs.set_ax(0x1110);  // load user character set
    regs.set_bh(16);      // bytes per character
    regs.set_bl(0);       // block 0
    regs.set_cx(256);
    regs.set_dx(0);
    regs.es = segment;
    regs.ebp = 0;
    vpc::simulate_interrupt(0x10, regs);
    vpc::dpmi_free_dos(selector);
    sys::close(handle);
}
