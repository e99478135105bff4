// EXTENT_CONFIG::load over a disk whose sectors 0-2 come from the input, followed by
// records of a 4-byte sector number and a sector placed there (EBRs anywhere).
#include <stddef.h>
#include <stdint.h>

#include "tests/fuzz/fuzz_disk.h"
#include <vector>

#include "partitions/extent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_disk::disk0();
    fuzz_disk::clear();
    size_t head = size < 1536 ? size : 1536;
    fuzz_disk::put_run(data, head, 3);
    for (size_t at = 1536; at + 4 <= size; at += 516) {
        uint32_t lba = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                       uint32_t(data[at + 3]) << 24;
        fuzz_disk::put(lba, data + at + 4, size - at - 4);
    }
    partitions::EXTENT_CONFIG layout;
    if (layout.load(fuzz_disk::disk0()) < 0) return 0;
    int32_t n = layout.countExtents();
    if (n > 36 * 100) __builtin_trap();
    for (int32_t i = 0; i < n; ++i) {
        partitions::EXTENT* e = layout.extentAt(i);
        if (!e || layout.indexOfId(e->id) < 0) __builtin_trap();
        if (e->isLogical() && (e->id % 100 == 0 || e->id % 100 > 99)) __builtin_trap();
    }
    for (int32_t c = -1; c <= int32_t(fuzz_disk::kCyls); ++c) layout.extentAtCylinder(c);
    layout.firstFreeId();
    // What a save would write for whatever was read: planned, never written. A layout saved
    // as it was read changes nothing, and whatever is planned lies on the disk.
    std::vector<partitions::SectorImage> plan;
    if (layout.planSave(fuzz_disk::disk0(), &plan).ok())
        for (const partitions::SectorImage& s : plan)
            if (s.count < 1 || s.count > 2 || uint64_t(s.lba) + s.count > layout.disk->totalSectors()) __builtin_trap();
    return 0;
}
