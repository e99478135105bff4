#include "install/disk_probe.h"

#include <blkid/blkid.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "platform/hostio.h"

namespace install {

namespace {

constexpr uint32_t kProbeSectors = 2048;
constexpr uint32_t kChunk = 64;

const char* value(blkid_probe pr, const char* name) {
    const char* v = nullptr;
    return blkid_probe_lookup_value(pr, name, &v, nullptr) == 0 ? v : nullptr;
}

}  // namespace

int probe_disk(const disk::DiskInfo* d, char* what, int size) {
    if (what && size > 0) *what = 0;
    if (!d) return kProbeUnreadable;
    uint64_t total = d->totalSectors();
    uint32_t count = total < kProbeSectors ? uint32_t(total) : kProbeSectors;
    std::vector<uint8_t> data(size_t(count) * 512);
    // What cannot be read is left out: the sectors in front of it are probed, and the
    // copy of the track, which reads them again, reports the failure.
    uint32_t got = 0;
    while (got < count) {
        uint32_t n = count - got < kChunk ? count - got : kChunk;
        if (disk::disk_read(d, got, n, data.data() + size_t(got) * 512) == 0) {
            got += n;
            continue;
        }
        while (disk::disk_read(d, got, 1, data.data() + size_t(got) * 512) == 0) ++got;
        break;
    }
    if (got == 0) return kProbeUnreadable;
    data.resize(size_t(got) * 512);
    // The backup GPT header lies in the last sector, and the headers are judged against
    // the disk's real size: the anonymous file gets that size, holes in between.
    std::vector<uint8_t> tail;
    uint64_t tailStart = 0;
    if (got == count && total > uint64_t(count) + kChunk) {
        tailStart = total - kChunk;
        tail.resize(size_t(kChunk) * 512);
        if (tailStart > 0xFFFFFFFFull || disk::disk_read(d, uint32_t(tailStart), kChunk, tail.data()) != 0)
            tail.clear();
    }
    // libblkid reads through a descriptor: the sectors go into an anonymous file, so
    // every disk the virtual PC reaches is probed the same way.
    int fd = hostio::anonymous_file("probe");
    if (fd < 0) return kProbeUsable;
    int result = kProbeUsable;
    const uint64_t length = tail.empty() ? data.size() : total * 512;
    bool ready = hostio::write_at(fd, 0, data.data(), data.size()) && hostio::set_size(fd, length) &&
                 (tail.empty() || hostio::write_at(fd, tailStart * 512, tail.data(), tail.size()));
    if (ready) {
        blkid_probe pr = blkid_new_probe();
        if (pr && blkid_probe_set_device(pr, fd, 0, blkid_loff_t(length)) == 0) {
            blkid_probe_enable_superblocks(pr, 1);
            blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE);
            blkid_probe_enable_partitions(pr, 1);
            // Also a GPT whose protective MBR was lost.
            blkid_probe_set_partitions_flags(pr, BLKID_PARTS_FORCE_GPT);
            int r = blkid_do_safeprobe(pr);
            const char* type = r == 0 ? value(pr, "TYPE") : nullptr;
            const char* table = r == 0 ? value(pr, "PTTYPE") : nullptr;
            if (r == -2) {
                result = kProbeForeign;
                snprintf(what, size_t(size), "%s", "several signatures");
            } else if (table && (strcmp(table, "gpt") == 0 || strcmp(table, "PMBR") == 0)) {
                result = kProbeGpt;
                snprintf(what, size_t(size), "%s", "gpt");
            } else if (type) {
                result = kProbeForeign;
                snprintf(what, size_t(size), "%s", type);
            } else if (table && strcmp(table, "dos") != 0) {
                result = kProbeForeign;
                snprintf(what, size_t(size), "a %s partition table", table);
            }
        }
        if (pr) blkid_free_probe(pr);
    }
    hostio::close_file(fd);
    return result;
}

}  // namespace install
