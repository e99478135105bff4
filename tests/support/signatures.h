#pragma once
// Test support: the headers of other programs that libblkid finds on a whole disk, made
// byte by byte (with their checksums) where no tool at hand writes them to a file.
#include <cstdint>

#include "tests/support/scratch.h"

namespace test_support {

inline void put(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// An MD RAID member with a version 1.2 superblock (4 KiB into the disk), checksum and all.
inline Bytes md_superblock() {
    Bytes sb(1024, 0);
    put(sb, 0, 0xa92b4efc, 4);  // magic
    put(sb, 4, 1, 4);           // major version
    for (int i = 0; i < 16; ++i) sb[16 + size_t(i)] = uint8_t(i);
    put(sb, 72, 1, 4);        // level
    put(sb, 80, 120000, 8);   // size
    put(sb, 92, 2, 4);        // raid disks
    put(sb, 128, 2048, 8);    // data offset
    put(sb, 136, 120000, 8);  // data size
    put(sb, 144, 8, 8);       // super offset, in sectors
    for (int i = 0; i < 16; ++i) sb[168 + size_t(i)] = uint8_t(16 + i);
    put(sb, 220, 2, 4);       // max dev: two roles at 256
    put(sb, 258, 1, 2);
    uint64_t sum = 0;
    for (size_t i = 0; i < 256 + 2 * 2; i += 4)
        sum += uint32_t(sb[i] | sb[i + 1] << 8 | sb[i + 2] << 16 | uint32_t(sb[i + 3]) << 24);
    put(sb, 216, (sum & 0xffffffff) + (sum >> 32), 4);
    return sb;
}

// A BSD disk label in sector 1 of the whole disk, its checksum making the words XOR to 0.
inline Bytes bsd_label(uint64_t sectors) {
    Bytes l(148 + 16 * 8, 0);
    put(l, 0, 0x82564557, 4);
    put(l, 40, 512, 4);
    put(l, 44, 63, 4);
    put(l, 48, 16, 4);
    put(l, 60, sectors, 4);
    put(l, 132, 0x82564557, 4);
    put(l, 138, 8, 2);  // partitions
    put(l, 148, sectors - 63, 4);
    put(l, 152, 63, 4);
    l[148 + 12] = 7;  // 4.2BSD
    uint16_t x = 0;
    for (size_t i = 0; i < l.size(); i += 2) x ^= uint16_t(l[i] | l[i + 1] << 8);
    put(l, 136, x, 2);
    return l;
}

}  // namespace test_support
