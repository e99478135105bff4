#pragma once
// Little-endian bytes at any address: the loads, stores and field types that every record
// of a sector, an image, a file or a BIOS structure is made of. The lowest layer holds
// them so that platform/ (the BIOS's own structures) and the rest share one set;
// disk/records.h gives them to the code above under disk::.
//
// Freestanding: only <stdint.h> and <stddef.h>, nothing of the C or C++ library, so the
// 16-bit launcher compiles it as well. Readable as C++17.
#include <stddef.h>
#include <stdint.h>

namespace bytes {

constexpr uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
constexpr uint64_t load64(const uint8_t* p) { return uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32; }
inline void store64(uint8_t* p, uint64_t v) {
    store32(p, uint32_t(v));
    store32(p + 4, uint32_t(v >> 32));
}

// A little-endian field inside a record.
struct Le16 {
    uint8_t b[2];
    uint16_t get() const { return load16(b); }
    void set(uint16_t v) { store16(b, v); }
};
struct Le32 {
    uint8_t b[4];
    uint32_t get() const { return load32(b); }
    void set(uint32_t v) { store32(b, v); }
};
struct Le64 {
    uint8_t b[8];
    uint64_t get() const { return load64(b); }
    void set(uint64_t v) { store64(b, v); }
};
static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1, "Le16");
static_assert(sizeof(Le64) == 8 && alignof(Le64) == 1, "Le64");
static_assert(sizeof(Le32) == 4 && alignof(Le32) == 1, "Le32");

// Copies a record out of a buffer and back in; records have no alignment, so any offset
// will do. (The builtins need no library header; the launcher's runtime supplies
// memcpy should the compiler call it.)
template <class R>
R load_record(const void* at) {
    R r;
    __builtin_memcpy(&r, at, sizeof r);
    return r;
}
template <class R>
void store_record(void* at, const R& r) {
    __builtin_memcpy(at, &r, sizeof r);
}

}  // namespace bytes
