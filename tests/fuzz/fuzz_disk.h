#pragma once
// A small scratch image attached once as disk 80h; each input is written onto it and the
// sectors it touched are cleared again before the next one.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disks.h"
#include "disk/handle.h"
#include "platform/vpc.h"
#include "disk/dos.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"

namespace fuzz_disk {

constexpr uint32_t kHeads = 16, kSpt = 63, kCyls = 4;
constexpr uint32_t kSectors = kHeads * kSpt * kCyls;

// Sectors written by the current input (no allocation per input, so that libFuzzer's
// leak check sees a balanced run).
inline bool* touched() {
    static bool t[kSectors];
    return t;
}

// The fuzz run's one disk, in a table of its own.
inline const disk::DiskHandle& disk0() {
    static disk::DiskTable table;
    static const disk::DiskHandle d = [] {
        // The open image lives on after its directory is gone: nothing is left behind.
        test_support::ScratchDir dir("vs_fuzz");
        if (!dir.ok() || !test_support::attach_images(table, {dir.file("f.img")}, kSectors, {kCyls, kHeads, kSpt}))
            abort();
        return disk::DiskHandle(table, 0);
    }();
    return d;
}

inline void put(uint32_t lba, const uint8_t* data, size_t n) {
    uint8_t sector[512] = {};
    memcpy(sector, data, n < 512 ? n : 512);
    lba %= kSectors;
    disk0().write(lba, 1, sector);
    touched()[lba] = true;
}

inline void clear() {
    static const uint8_t zero[512] = {};
    for (uint32_t lba = 0; lba < kSectors; ++lba)
        if (touched()[lba]) {
            disk0().write(lba, 1, zero);
            touched()[lba] = false;
        }
}

// Consecutive sectors from 0 on.
inline void put_run(const uint8_t* data, size_t size, uint32_t maxSectors) {
    for (uint32_t s = 0; s < maxSectors && size_t(s) * 512 < size; ++s)
        put(s, data + size_t(s) * 512, size - size_t(s) * 512);
}

}  // namespace fuzz_disk
