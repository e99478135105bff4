#pragma once
// DOS and BIOS calls and far memory for the 16-bit programs (g++ -m16, real mode).
// Pointers are 32 bits wide but every near object lies below 64 KiB, in the one segment
// that CS, DS, ES and SS share; only FS is loaded for far memory, and ES is put back.
#include <stddef.h>
#include <stdint.h>

namespace dos {

// Registers in and out of an INT 21h call; cf is the carry flag on return.
struct Regs {
    uint32_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool cf = false;
};

// One out-of-line gateway keeps the many calls small.
void int21(Regs& r);

// Characters to standard output (handle 1, so redirection works and '$' is plain text).
void write_out(const char* text, uint16_t n);
void print(const char* text);
void print_decimal(uint32_t value);
void print_hex4(uint16_t value);

inline uint16_t code_segment() {
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

[[noreturn]] inline void exit(uint8_t status) {
    Regs r;
    r.ax = 0x4C00u | status;
    int21(r);
    __builtin_unreachable();
}

}  // namespace dos

namespace far {

// Linear address -> segment lin >> 4, offset lin & 15.
inline uint16_t seg_of(uint32_t lin) { return uint16_t(lin >> 4); }
inline uint16_t off_of(uint32_t lin) { return uint16_t(lin & 15); }

inline uint8_t peek8(uint32_t lin) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(v)
                 : "r"(seg_of(lin)), "r"(uint32_t(off_of(lin)))
                 : "memory");
    return v;
}

inline void poke8(uint32_t lin, uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "r"(seg_of(lin)), "r"(uint32_t(off_of(lin))), "q"(v)
                 : "memory");
}

// Near -> far, n < 0xFFF0.
inline void copy_to(uint32_t dst, const void* src, uint16_t n) {
    uint32_t di = off_of(dst), cx = n;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+S"(src), "+D"(di), "+c"(cx)
                 : "r"(seg_of(dst))
                 : "memory");
}

// Far -> near, n < 0xFFF0.
inline void copy_from(void* dst, uint32_t src, uint16_t n) {
    uint32_t si = off_of(src), cx = n;
    asm volatile("movw %w3, %%fs\n\trep movsb %%fs:(%%si), %%es:(%%di)"
                 : "+S"(si), "+D"(dst), "+c"(cx)
                 : "r"(seg_of(src))
                 : "memory");
}

// A byte sink over far memory for the archive's decoders: refuses bytes past `capacity`.
struct Sink {
    uint32_t base;
    uint32_t capacity;
    uint32_t count = 0;
    bool put(uint8_t b) {
        if (count >= capacity) return false;
        poke8(base + count++, b);
        return true;
    }
};

}  // namespace far

namespace bios {

// INT 13h AH=02h into a linear buffer that does not cross a 64 KiB boundary.
// 0 = ok, else the BIOS status (0xFF when the BIOS set CF without one).
inline uint8_t read_chs(uint8_t drive, uint16_t cyl, uint8_t head, uint8_t sec, uint8_t count,
                        uint32_t dst) {
    uint32_t a = 0x0200u | count;
    uint32_t c = (uint32_t(cyl & 0xFF) << 8) | ((cyl >> 2) & 0xC0) | (sec & 0x3F);
    uint32_t d = (uint32_t(head) << 8) | drive;
    bool cf;
    asm volatile("pushw %%es\n\tmovw %w[seg], %%es\n\tint $0x13\n\tpopw %%es"
                 : "+a"(a), "=@ccc"(cf)
                 : "b"(uint32_t(far::off_of(dst))), "c"(c), "d"(d), [seg] "r"(far::seg_of(dst))
                 : "memory");
    return cf ? (uint8_t(a >> 8) ? uint8_t(a >> 8) : 0xFF) : 0;
}

}  // namespace bios
