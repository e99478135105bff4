#include "disk/disk_probe.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <vector>

#include "config/catalog.h"
#include "disk/ordered_writer.h"
#include "disk/records.h"
#include "platform/disk_signature.h"

namespace disk {

namespace {

constexpr uint32_t kHeadSectors = 2048;
constexpr uint32_t kChunk = 64;
// MD 0.90 keeps its superblock up to 128 KiB before the end, the others nearer to it.
constexpr uint32_t kTailSectors = 256;

struct DiskView {
    std::vector<uint8_t> head, tail;
    uint64_t total = 0;

    hostio::DiskBytes bytes() const {
        hostio::DiskBytes b;
        b.head = head.data();
        b.headSize = head.size();
        b.tail = tail.empty() ? nullptr : tail.data();
        b.tailSize = tail.size();
        b.diskSize = tail.empty() ? head.size() : total * 512;
        return b;
    }
};

// What cannot be read is left out: the sectors in front of it are probed, and the task
// that reads them again reports the failure.
bool read_view(const DiskInfo* d, DiskView* v) {
    v->total = d->totalSectors();
    const uint32_t count = v->total < kHeadSectors ? uint32_t(v->total) : kHeadSectors;
    v->head.resize(size_t(count) * 512);
    uint32_t got = 0;
    while (got < count) {
        const uint32_t n = count - got < kChunk ? count - got : kChunk;
        if (disk_read(d, got, n, v->head.data() + size_t(got) * 512) == 0) {
            got += n;
            continue;
        }
        while (got < count && disk_read(d, got, 1, v->head.data() + size_t(got) * 512) == 0) ++got;
        break;
    }
    if (got == 0) return false;
    v->head.resize(size_t(got) * 512);
    if (got == count && v->total > count && v->total <= 0xFFFFFFFFull) {
        const uint64_t rest = v->total - count;
        const uint32_t n = rest < kTailSectors ? uint32_t(rest) : kTailSectors;
        v->tail.resize(size_t(n) * 512);
        if (disk_read(d, uint32_t(v->total - n), n, v->tail.data()) != 0) v->tail.clear();
    }
    return true;
}

// An MBR with a GPT entry beside others (a hybrid), or alone with its GPT headers lost:
// a GUID partition table all the same, whatever libblkid made of the rest.
bool has_gpt_entry(const uint8_t* sector0) {
    if (!has_boot_signature(sector0)) return false;
    for (int i = 0; i < kTableEntries; ++i)
        if (table_entry(sector0, i).type == 0xEE) return true;
    return false;
}

void say(char* what, int size, const char* text) {
    if (what && size > 0) snprintf(what, size_t(size), "%s", text);
}

// What was found in the user's language, in the catalogue's code page: it is an argument
// of the catalogue's refusals.
std::string found_words(const config::Catalogues& texts, const hostio::Signature& s) {
    std::string words;
    for (const hostio::Signature::Found& f : s.found) {
        const std::string one =
            f.table ? catalog_format(texts, "Disk.sig.table", "a %s partition table", {f.name}, true) : f.name;
        words += words.empty() ? one : " " + catalog_format(texts, "Disk.sig.and", "and", std::vector<std::string>{}, true) + " " + one;
    }
    if (words.empty() && s.several) words = catalog_format(texts, "Disk.sig.several", "several signatures", std::vector<std::string>{}, true);
    return words.empty() ? std::string(s.what) : words;
}

bool lists_dos_table(const DiskView& v) {
    std::vector<hostio::Magic> magics;
    if (!hostio::list_magics(v.bytes(), &magics)) return true;  // unknown: keep it
    for (const hostio::Magic& m : magics)
        if (m.table && strcmp(m.type, "dos") == 0) return true;
    return false;
}

// What is on the disk; what libblkid found in *found for a foreign one.
int probe(const DiskInfo* d, hostio::Signature* found, bool* dosTable) {
    if (dosTable) *dosTable = false;
    DiskView v;
    if (!d || !read_view(d, &v)) return kProbeUnreadable;
    const hostio::Signature s = hostio::probe_signature(v.bytes());
    if (s.kind == hostio::kSignatureGpt || has_gpt_entry(v.head.data())) return kProbeGpt;
    if (s.kind == hostio::kSignatureForeign) {
        if (found) *found = s;
        if (dosTable) *dosTable = lists_dos_table(v);
        return kProbeForeign;
    }
    return kProbeUsable;
}

}  // namespace

int probe_disk(const config::Catalogues& texts, const DiskInfo* d, char* what, int size, bool* dosTable) {
    say(what, size, "");
    hostio::Signature found;
    const int kind = probe(d, &found, dosTable);
    if (kind == kProbeGpt) say(what, size, "gpt");
    if (kind == kProbeForeign) say(what, size, found_words(texts, found).c_str());
    return kind;
}

int32_t wipe_signatures(const DiskInfo* d) {
    for (int round = 0; round < 4; ++round) {
        DiskView v;
        if (!d || !read_view(d, &v)) return -1;
        bool dos = false;
        if (probe(d, nullptr, &dos) == kProbeGpt || dos) return -1;
        std::vector<hostio::Magic> magics;
        if (!hostio::list_magics(v.bytes(), &magics)) return -1;
        // The sectors to clear: the whole sector of each magic, since some (a FAT boot
        // sector's BPB beside 55 AA) are recognised by more than their magic.
        std::set<uint64_t> clear;
        for (const hostio::Magic& m : magics) {
            if (m.size == 0) continue;
            for (uint64_t at = m.offset / 512; at <= (m.offset + m.size - 1) / 512; ++at) clear.insert(at);
        }
        if (clear.empty()) return probe(d, nullptr, nullptr) == kProbeUsable ? 0 : -1;
        // Sector 0 last: until then the disk still reads as it was.
        std::vector<uint64_t> order;
        for (uint64_t lba : clear)
            if (lba != 0) order.push_back(lba);
        if (clear.count(0)) order.push_back(0);
        static const uint8_t zeros[512] = {0};
        OrderedWriter writer(d);
        for (uint64_t lba : order) {
            if (lba > 0xFFFFFFFFull) return -1;
            const int32_t r = lba == 0 ? writer.commit(0, 1, zeros) : writer.write(uint32_t(lba), 1, zeros);
            if (r != 0) return r;
        }
    }
    return probe(d, nullptr, nullptr) == kProbeUsable ? 0 : -1;
}

}  // namespace disk
