// What gcc expects from a C library and libgcc, for 16-bit code that links neither: the
// 32-bit libgcc is not .code16gcc and would crash in real mode.
#include <stddef.h>
#include <stdint.h>

#include "platform/sysio.h"

extern "C" {

// ES equals DS throughout the program (the far-memory helpers put it back), so the string
// instructions see the program's own segment.
void* memcpy(void* d, const void* s, size_t n) {
    void* r = d;
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return r;
}

void* memset(void* d, int c, size_t n) {
    void* r = d;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return r;
}

void* memmove(void* d, const void* s, size_t n) {
    if (n == 0 || d == s) return d;
    if (static_cast<uint8_t*>(d) < static_cast<const uint8_t*>(s)) return memcpy(d, s, n);
    // Overlapping with the destination above: copy backwards.
    void* last_d = static_cast<uint8_t*>(d) + n - 1;
    const void* last_s = static_cast<const uint8_t*>(s) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(last_d), "+S"(last_s), "+c"(n) : : "memory");
    return d;
}

int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// 64-bit division: 32-bit division is an instruction, 64-bit is left to these.
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem) {
    uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t(1) << i;
        }
    }
    if (rem) *rem = r;
    return q;
}
uint64_t __udivdi3(uint64_t n, uint64_t d) { return __udivmoddi4(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    __udivmoddi4(n, d, &r);
    return r;
}
int64_t __divdi3(int64_t n, int64_t d) {
    uint64_t q = __udivmoddi4(n < 0 ? -uint64_t(n) : uint64_t(n), d < 0 ? -uint64_t(d) : uint64_t(d), nullptr);
    return (n < 0) != (d < 0) ? -int64_t(q) : int64_t(q);
}
int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t r;
    __udivmoddi4(n < 0 ? -uint64_t(n) : uint64_t(n), d < 0 ? -uint64_t(d) : uint64_t(d), &r);
    return n < 0 ? -int64_t(r) : int64_t(r);
}

void __cxa_pure_virtual() {
    for (;;) {
    }
}
// Global destructors never run: the program leaves through INT 21h/4Ch or a far jump.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;
}

// There is no global operator new (a link error sends callers to sys::alloc); the deleting
// destructors that gcc emits still name operator delete.
void operator delete(void* p) noexcept { sys::release(p); }
void operator delete(void* p, size_t) noexcept { sys::release(p); }
