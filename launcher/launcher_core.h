#pragma once
// The launcher's rules on bytes, free of DOS, so that the host tests run them as well.
#include <stddef.h>
#include <stdint.h>

#include "disk/records.h"

namespace launcher {

// Real-mode memory of the hand-over (linear addresses).
constexpr uint32_t kImageAt = 0x20000;    // the image runs here, entered at 2000:0800
constexpr uint32_t kWorkArea = 0x70000;   // the image is unpacked and prepared here
constexpr uint32_t kWorkEnd = 0x80000;
constexpr uint32_t kImageMax = 0xFFFF;
// The hand-over routine: below the work area, outside the image's 64 KiB, the vector table
// and DOS.
constexpr uint32_t kStubAt = 0x6FF00;

// Places in the image: the boot drive in the loader block's own byte, the flag right
// behind the block, the partition table, the configuration block.
constexpr uint32_t kDriveOffset = disk::kLoaderBlockOffset + offsetof(disk::LoaderBlockRecord, own);
constexpr uint32_t kFlagOffset = disk::kLoaderBlockOffset + sizeof(disk::LoaderBlockRecord);
constexpr uint32_t kTableOffset = disk::kTableOffset;
constexpr uint16_t kTableSize = sizeof(disk::PartitionEntry) * disk::kTableEntries;
constexpr uint32_t kConfigOffset = disk::kImageConfigOffset;
constexpr uint16_t kConfigSize = disk::kConfigBlockBytes;
static_assert(kDriveOffset == 0x1A6 && kFlagOffset == 0x1A8 && kTableOffset == 0x1BE && kTableSize == 64 &&
                  kConfigOffset == 0x200,
              "the places the image reads");

inline bool overlaps(uint32_t a, uint32_t a_size, uint32_t b, uint32_t b_size) {
    return a < b + b_size && b < a + a_size;
}

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first word of a command tail, cut off in place behind it.
inline char* first_word(char* tail) {
    while (is_space(*tail)) ++tail;
    char* end = tail;
    while (*end && !is_space(*end)) ++end;
    *end = 0;
    return tail;
}

// An integer with C's automatic base: "0x" hexadecimal, a leading 0 octal, else decimal;
// an optional sign; the digits up to the first that doesn't belong. Out of range gives
// the nearest 32-bit value, nothing readable 0.
inline int32_t parse_number(const char* s) {
    while (is_space(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        auto hex_digit = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        };
        if (hex_digit(s[2])) {
            base = 16;
            s += 2;
        }
    } else if (s[0] == '0') {
        base = 8;
    }
    uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t value = 0;
    bool over = false;
    for (;; ++s) {
        unsigned d;
        if (*s >= '0' && *s <= '9') d = unsigned(*s - '0');
        else if (*s >= 'a' && *s <= 'z') d = unsigned(*s - 'a' + 10);
        else if (*s >= 'A' && *s <= 'Z') d = unsigned(*s - 'A' + 10);
        else break;
        if (d >= base) break;
        if (value > (limit - d) / base) over = true;
        else value = value * base + d;
    }
    if (over) value = limit;
    return negative ? int32_t(0u - value) : int32_t(value);
}

using disk::has_boot_signature;

// The Varek track named by the loader block in a master boot record: the block with its
// marker "VD" at the current place, else at the older one; else track 0.
inline int start_head(const uint8_t* mbr) {
    const uint32_t places[2] = {disk::kLoaderBlockOffset, disk::kOldLoaderBlockOffset};
    for (uint32_t at : places) {
        const disk::LoaderBlockRecord block = disk::load_record<disk::LoaderBlockRecord>(mbr + at);
        if (block.v == 'V' && block.d == 'D') return block.track;
    }
    return 0;
}

inline bool is_config_block(const uint8_t* block) {
    static const char signature[] = "@Dralfen";
    for (uint32_t i = 0; i < disk::kConfigSignatureBytes; ++i)
        if (block[disk::kConfigSignatureOffset + i] != uint8_t(signature[i])) return false;
    return true;
}

inline bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace launcher
