/*
 * Sizes an empty FAT16 or FAT32 file system for a partition and writes it piece by piece. Sizing
 * is pure arithmetic that fills and checks a FatLayout, from which the later stages take their
 * positions. The formatter is a state machine: a call does one piece of work and returns the
 * progress, going through sizing, surface check, FATs, root directory, boot sectors and report.
 * The stages share one transfer buffer, the layout, the bad cluster list and a counter that starts
 * each loop at zero. Sizing has to succeed first, because it also allocates the buffer and sets up
 * the writer.
 */
#include "partitions/format.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <new>

#include "boot/fat_boot.h"
#include "config/catalog.h"
#include "disk/bulk.h"
#include "disk/fat_records.h"
#include "disk/ordered_writer.h"
#include "disk/records.h"

namespace partitions {

namespace {

// Cluster counts by which readers tell the kinds apart.
constexpr uint32_t kFat16MinClusters = 4085;
// The highest cluster number is the count plus one, so 65524 clusters end at 0xFFF5, still below
// the bad mark 0xFFF7.
constexpr uint32_t kFat16MaxClusters = 65524;
constexpr uint32_t kFat32MinClusters = 65525;
// With this many clusters the last number is 0x0FFFFFF6, one below the FAT32 bad mark.
constexpr uint32_t kFat32MaxClusters = 0x0FFFFFF5;

constexpr uint32_t kFat16Bad = 0xFFF7, kFat32Bad = 0x0FFFFFF7;
constexpr uint32_t kFat32End = 0x0FFFFFFF;

// The data area and cluster count for a FAT size; the FAT grows by a sector while it
// cannot hold an entry for every cluster (the size rule alone can fall two entries short).
bool settle(FatLayout* f, uint32_t entriesPerSector) {
    // Each round adds entries while the data area can only shrink, so the loop ends with enough
    // entries or with no room left. With one FAT, 2 sectors per cluster and 513 sectors to share
    // out, a one-sector FAT16 leaves 256 clusters, which need 258 entries where 256 fit; two
    // sectors leave 255 clusters, whose 257 entries fit in 512.
    for (;;) {
        uint64_t fats = uint64_t(f->fatCount) * f->fatSectors;
        uint64_t data = uint64_t(f->first) + f->reserved + fats + f->rootSectors;
        // At least one sector must remain after the metadata. The sums are 64-bit, so a partition
        // near the top of the 32-bit range cannot wrap and pass.
        if (data > f->last) return false;
        f->rootStart = uint32_t(f->first + f->reserved + fats);
        f->dataStart = uint32_t(data);
        // `last` is inclusive, hence the + 1. Sectors left over at the end that do not fill a
        // cluster stay unused.
        f->clusterCount = (f->last + 1 - f->dataStart) / f->clusterSectors;
        if (uint64_t(f->clusterCount) + 2 <= uint64_t(f->fatSectors) * entriesPerSector) return true;
        ++f->fatSectors;
    }
}

// Keeps negative counts away from the unsigned conversions in the sizing functions and limits the
// shift 2u << clusterChoice to 2-64 sectors; -1 passes and means automatic.
bool params_usable(const FORMAT_PARAMS& p, uint32_t first, uint32_t last) {
    return (p.fatCount == 1 || p.fatCount == 2) && p.reserved >= 1 && p.reserved <= 63 &&
           p.clusterChoice >= -1 && p.clusterChoice <= 5 && first <= last;
}

}  // namespace

// Estimates the FAT size from the space, lets settle correct it, and judges the resulting cluster
// count. `out` is written only on success, so a failed call leaves the caller's layout as it was.
Result size_fat16(const FORMAT_PARAMS& p, uint32_t first, uint32_t last, FatLayout* out) {
    if (!params_usable(p, first, last) || p.rootEntries < 1 || p.rootEntries > 65535) return Result::failed("Format.small");
    FatLayout f;
    f.first = first;
    f.last = last;
    f.reserved = uint32_t(p.reserved);
    f.fatCount = uint32_t(p.fatCount);
    f.rootEntries = uint32_t(p.rootEntries);
    // Rounds up to whole sectors of 16 entries: 224 entries take 14 sectors, 225 take 15. Zero
    // entries would wrap around here, which is why they are refused above.
    f.rootSectors = (f.rootEntries - 1) / 16 + 1;
    // One less than the number of sectors. It only feeds the estimate; settle works with the exact
    // end.
    const uint32_t n = last - first;
    if (n < f.rootSectors + f.reserved) return Result::failed("Format.small");
    const uint32_t a = n - f.rootSectors - f.reserved;
    // A FAT sector maps 256 clusters, so it accounts for 256 * c data sectors plus one sector in
    // each copy. With a = 100000, c = 4 and two FATs this gives 100000 / 1026 + 1 = 98 sectors.
    auto fat_for = [&](uint32_t c) { return uint32_t(a / (f.fatCount + 256ull * c) + 1); };
    // Fits: the FAT within 256 sectors, and few enough clusters to be read as FAT16.
    auto fits = [&](uint32_t c) {
        f.clusterSectors = c;
        f.fatSectors = fat_for(c);
        return f.fatSectors <= 256 && settle(&f, 256) && f.fatSectors <= 256 &&
               f.clusterCount <= kFat16MaxClusters;
    };
    if (p.clusterChoice >= 0) {
        if (!fits(2u << p.clusterChoice)) return Result::failed("Format.adjust?");
        // Too few clusters at a chosen size may be cured by smaller clusters, so this asks for an
        // adjustment instead of calling the partition too small.
        if (f.clusterCount < kFat16MinClusters) return Result::failed("Format.adjust?");
    } else {
        // Starting from the smallest size, the first fit gives the most clusters. Reaching 128
        // means that no size up to 64 fitted.
        uint32_t c = 2;
        while (!fits(c) && c < 128) c *= 2;
        if (c > 64 || !fits(c)) return Result::failed("Format.toobig");
        // No smaller cluster size fitted, so there is no way left to get more clusters.
        if (f.clusterCount < kFat16MinClusters) return Result::failed("Format.small");
    }
    if (!check_fat_layout(f)) return Result::failed("Format.small");
    *out = f;
    return Result::done();
}

// FAT32 has no fixed root directory: rootSectors stays 0 and settle puts the data area directly
// behind the FATs.
Result size_fat32(const FORMAT_PARAMS& p, uint32_t first, uint32_t last, FatLayout* out) {
    // The FSInfo sector and the one after it lie at sectors 1 and 2.
    if (!params_usable(p, first, last) || p.reserved < 3 || p.rootLocation > 2) return Result::failed("Format.small");
    FatLayout f;
    f.fat32 = true;
    f.first = first;
    f.last = last;
    f.reserved = uint32_t(p.reserved);
    f.fatCount = uint32_t(p.fatCount);
    const uint32_t n = last - first;
    if (n < f.reserved) return Result::failed("Format.small");
    const uint32_t a = n - f.reserved;
    auto fat_for = [&](uint32_t c) { return uint32_t(a / (f.fatCount + 128ull * c) + 1); };
    uint32_t c;
    if (p.clusterChoice >= 0) {
        c = 2u << p.clusterChoice;
        // This limit applies to a chosen size only; the automatic choice below works towards a
        // much smaller FAT.
        if (fat_for(c) > 0x8000) return Result::failed("Format.adjust?");
    } else {
        // Doubles the cluster until a FAT takes at most 2048 sectors, but stops at 32 even if it
        // is still larger. With a = 8000000 and two FATs, 16 sectors need a FAT of 3903 and 32
        // need 1953, so 32 is taken.
        c = 2;
        while (fat_for(c) > 2048 && c < 32) c *= 2;
    }
    f.clusterSectors = c;
    f.fatSectors = fat_for(c);
    if (!settle(&f, 128)) return Result::failed("Format.small");
    if (f.clusterCount < kFat32MinClusters) return Result::failed(p.clusterChoice >= 0 ? "Format.adjust?" : "Format.small");
    // For 100000 clusters the three places are clusters 2, 50000 and 99980. The minimum count
    // checked above keeps the subtraction from wrapping.
    switch (p.rootLocation) {
        case 0: f.rootCluster = 2; break;
        case 1: f.rootCluster = f.clusterCount / 2; break;
        default: f.rootCluster = f.clusterCount - 20; break;
    }
    if (!check_fat_layout(f)) return Result::failed("Format.small");
    *out = f;
    return Result::done();
}

// A null extent yields no refusal, so callers must deal with it themselves. The openConflict test
// is skipped for logical partitions.
const char* format_refusal(EXTENT_CONFIG& layout, const EXTENT* extent) {
    if (!extent) return nullptr;
    if (layout.unlistedUnder(extent->first, extent->last, extent) ||
        (!extent->isLogical() && layout.openConflict(extent->id)))
        return "Format.unlisted";
    return nullptr;
}

// Recomputes the positions from the basic sizes instead of relying on how they were reached, so
// changed sizing arithmetic still has to satisfy the same rules.
bool check_fat_layout(const FatLayout& f) {
    if (f.first > f.last || f.clusterSectors == 0 || f.clusterSectors > 128) return false;
    // A power of two has a single bit set: 8 & 7 is 0, while 12 & 11 is 8 and is refused.
    if ((f.clusterSectors & (f.clusterSectors - 1)) != 0) return false;
    if (f.fatCount < 1 || f.fatCount > 2 || f.reserved < 1 || f.fatSectors == 0) return false;
    const uint64_t fats = uint64_t(f.fatCount) * f.fatSectors;
    if (uint64_t(f.first) + f.reserved + fats + f.rootSectors != f.dataStart) return false;
    if (f.dataStart > f.last) return false;
    // `end` is the sector after the last cluster, so it may equal last + 1. Both sides are 64-bit
    // because that sum can exceed 32 bits.
    const uint64_t end = uint64_t(f.dataStart) + uint64_t(f.clusterCount) * f.clusterSectors;
    if (end > uint64_t(f.last) + 1) return false;
    const uint32_t perSector = f.fat32 ? 128 : 256;
    // Entries 0 and 1 belong to no cluster, so the FAT needs two more entries than there are
    // clusters.
    if (uint64_t(f.clusterCount) + 2 > uint64_t(f.fatSectors) * perSector) return false;
    if (f.fat32) {
        return f.reserved >= 3 && f.rootSectors == 0 && f.clusterCount >= kFat32MinClusters &&
               f.clusterCount <= kFat32MaxClusters && f.rootCluster >= 2 &&
               f.rootCluster <= f.clusterCount + 1;
    }
    return f.fatSectors <= 256 && f.rootSectors >= 1 && f.clusterCount >= kFat16MinClusters &&
           f.clusterCount <= kFat16MaxClusters &&
           f.rootStart == f.first + f.reserved + fats;
}

// ---- bad clusters ----

bool BadClusterList::add(int32_t cluster) {
    // Appends without sorting. The ascending order that lowerBound needs holds because the surface
    // check moves forward and records a cluster at most once.
    try {
        items.push_back(cluster);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Binary search over the half-open range lo to hi. In 5, 9, 12 a search for 9 gives 1, for 10
// gives 2, and for 13 gives 3, which equals count() and is no valid index.
int32_t BadClusterList::lowerBound(int32_t cluster) const {
    int32_t lo = 0, hi = count();
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (items[size_t(mid)] < cluster) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool BadClusterList::contains(int32_t cluster) const {
    int32_t i = lowerBound(cluster);
    return i < count() && items[size_t(i)] == cluster;
}

// ---- the operation ----

FAT_FORMATTER::FAT_FORMATTER(EXTENT* p, EXTENT_CONFIG* l, FORMAT_PARAMS* f, bool fat32)
    : partition(p), layout(l), params(f), fat32_(fat32) {}

// The buffer comes from aligned_alloc, so free is its counterpart; it is still null if sizing
// never succeeded.
FAT_FORMATTER::~FAT_FORMATTER() { free(buffer_); }

// A `what` other than 0 does no work here; the derived classes decide what to answer before
// calling this. The pointers are checked on every call because all stages use them unchecked.
int32_t FAT_FORMATTER::step(int what) {
    if (what != 0) return 1;
    if (!partition || !layout || !params || !layout->disk) return fail(Result::failed(""));
    switch (stage) {
        case 0: return stage0();
        case 1: return surfaceStep();
        case 2: return fatStep();
        case 3: return rootStep();
        case 4: return bootStep();
        default: return reportStep();
    }
}

// Once sized: the surface check's reads, every FAT copy, the root directory.
uint64_t FAT_FORMATTER::bytesPlanned() const {
    // Before sizing the layout is all zeros, so there is nothing to plan from.
    if (stage == 0) return 0;
    uint64_t sectors = uint64_t(fat.fatCount) * fat.fatSectors + (fat32_ ? fat.clusterSectors : fat.rootSectors);
    if (params->options & kFormatCheckSurface) sectors += uint64_t(fat.clusterCount) * fat.clusterSectors;
    return sectors * 512;
}

int32_t FAT_FORMATTER::stage0() {
    Result r = size();
    if (r.is("Format.adjust?")) {
        // No to the question leaves the partition as it is: the user's stop.
        if (!askUser(message_text("Format.adjust?").text())) return give_up();
        // This changes the caller's own parameters, which therefore stay automatic after the run.
        params->clusterChoice = -1;
        r = size();
    }
    // After the question a size that still needs it is too small for the kind.
    if (r.is("Format.adjust?")) r = Result::failed("Format.small");
    if (!r.ok()) return fail_shown(r);
    // Allocated once and reused by every later stage, so its contents never survive from one step
    // to the next.
    if (!buffer_) buffer_ = static_cast<uint8_t*>(aligned_alloc(4096, size_t(disk::kBulkSectors) * 512));
    if (!buffer_) return fail(Result::failed(""));
    writer_ = disk::OrderedWriter(layout->disk);
    // The default goes into the caller's parameters too, since the final report prints the label
    // from there.
    if (!params->label[0]) strcpy(params->label, "NONE");
    size_t n = strnlen(params->label, sizeof params->label);
    // The on-disk label is 11 bytes padded with spaces: "DATA" gets seven of them, and a longer
    // label is cut. The full text stays in params for the report.
    memset(labelText_, ' ', 11);
    memcpy(labelText_, params->label, n < 11 ? n : 11);
    labelText_[11] = 0;
    counter = 0;
    stage = 1;
    progress = 1;
    return progress;
}

// Checks one bulk read's worth of clusters per call. Once all are read, or at once when the check
// is off, the call settles the FAT32 root cluster and hands over to the FAT stage without writing.
int32_t FAT_FORMATTER::surfaceStep() {
    const uint32_t c = fat.clusterSectors;
    if ((params->options & kFormatCheckSurface) && uint32_t(counter) < fat.clusterCount) {
        // As many whole clusters as one bulk read holds; a failed read is retried cluster
        // by cluster to find the bad ones.
        uint32_t clusters = disk::kBulkSectors / c;
        // The last round is cut to the clusters that remain, so no sector past the data area is
        // read.
        if (clusters > fat.clusterCount - uint32_t(counter)) clusters = fat.clusterCount - uint32_t(counter);
        const uint32_t lba = fat.dataStart + uint32_t(counter) * c;
        if (disk::disk_read_bulk(layout->disk, lba, clusters * c, buffer_) != 0) {
            for (uint32_t i = 0; i < clusters; ++i) {
                if (disk::disk_read_bulk(layout->disk, lba + i * c, c, buffer_) == 0) continue;
                // A bad cluster that cannot be recorded would be handed out for data.
                const bool recorded = bad.add(counter + int32_t(i) + 2);
                // The kinds differ by one here: FAT32 gives up at the 10000th bad cluster, FAT16
                // at the 10001st.
                const bool tooMany = fat32_ ? bad.count() >= 10000 : bad.count() > 10000;
                if (!recorded || tooMany) return fail_shown(Result::failed("Format.errs"));
            }
        }
        bytes_ += uint64_t(clusters) * c * 512;
        counter += int32_t(clusters);
        // Runs from 1 to 91. The product is 64-bit because 90 times a large FAT32 cluster count
        // exceeds 32 bits.
        progress = int32_t(uint64_t(uint32_t(counter)) * 90 / fat.clusterCount + 1);
        return progress;
    }
    // A root directory cluster found bad moves to the next good one.
    if (fat32_) {
        // After the last cluster, number clusterCount + 1, the search wraps to 2. The limit on
        // tries ends it when every cluster is bad, and the test below then refuses. This must
        // precede the FAT stage, which marks the root cluster in the table.
        for (uint32_t tries = 0; tries < fat.clusterCount && bad.contains(int32_t(fat.rootCluster)); ++tries)
            fat.rootCluster = fat.rootCluster + 1 > fat.clusterCount + 1 ? 2 : fat.rootCluster + 1;
        if (bad.contains(int32_t(fat.rootCluster))) return fail_shown(Result::failed("Format.errs"));
    }
    counter = 0;
    fatDone_ = 0;
    stage = 2;
    if (!(params->options & kFormatCheckSurface) && fat32_) progress = 91;
    return progress;
}

// Builds any stretch of the FAT from the layout and the bad list alone, so both copies come out
// identical without the table ever being whole in memory.
void FAT_FORMATTER::fillFatChunk(uint32_t sectorInFat, uint32_t sectors) {
    memset(buffer_, 0, size_t(sectors) * 512);
    const uint32_t perSector = fat32_ ? 128 : 256;
    const uint32_t firstEntry = sectorInFat * perSector;
    const uint32_t endEntry = firstEntry + sectors * perSector;
    auto put = [&](uint32_t entry, uint32_t value) {
        // Entries outside this stretch are ignored, so callers can offer every special entry for
        // every chunk. Sector 1 of a FAT16 covers entries 256 to 511, and entries 0 and 1 fall
        // away there.
        if (entry < firstEntry || entry >= endEntry) return;
        uint8_t* p = buffer_ + size_t(entry - firstEntry) * (fat32_ ? 4 : 2);
        if (fat32_) disk::store32(p, value);
        else disk::store16(p, uint16_t(value));
    };
    // The low byte of entry 0 repeats the media byte 0xF8 that buildBootSector sets; the two must
    // agree.
    put(0, fat32_ ? 0x0FFFFFF8 : 0xFFF8);
    put(1, fat32_ ? 0x0FFFFFFF : 0xFFFF);
    // Starts at the first bad cluster in this stretch and stops at its end, which relies on the
    // list being ascending.
    for (int32_t i = bad.lowerBound(int32_t(firstEntry)); i < bad.count() && uint32_t(bad.items[size_t(i)]) < endEntry; ++i)
        put(uint32_t(bad.items[size_t(i)]), fat32_ ? kFat32Bad : kFat16Bad);
    // The root directory is a chain of one cluster. Left at zero, its entry would count as free
    // and the cluster could be given to a file.
    if (fat32_) put(fat.rootCluster, kFat32End);
}

// The bytes are counted before the outcome is known, so a failed write is included in bytesDone.
bool FAT_FORMATTER::write(uint32_t lba, uint32_t count, const void* data) {
    bytes_ += uint64_t(count) * 512;
    return writer_.write(lba, count, data) == 0;
}

int32_t FAT_FORMATTER::writeFailed() { return fail_shown(Result::failed("Format.wfail").status(writer_.status())); }

bool FAT_FORMATTER::invalidateOld() {
    // The old boot sector goes first: until the new one is written, no reader may take the
    // half-new FATs for the old file system. An old FAT32 volume's backup boot sector goes
    // too, or a repair would bring the old one back from it.
    uint8_t old[512];
    // Read before the sector is invalidated, because the place of the old backup is recorded only
    // in it.
    const bool read = disk::disk_read(layout->disk, fat.first, 1, old) == 0;
    if (writer_.invalidate(fat.first) != 0) return false;
    if (!read || !disk::has_boot_signature(old)) return true;
    disk::FatBootSector b;
    memcpy(&b, old, sizeof b);
    const uint32_t backup = b.fat32.backupBootSector.get();
    // A nonzero 16-bit FAT size means the old volume was not FAT32, and the bytes read as its
    // backup field then mean something else.
    if (b.bpb.sectorsPerFat16.get() != 0 || backup == 0 || backup >= b.bpb.reservedSectors.get()) return true;
    // A backup that would lie beyond this partition is left alone, as those sectors are not part
    // of it.
    return uint64_t(fat.first) + backup > fat.last || writer_.invalidate(fat.first + backup) == 0;
}

// Writes one chunk of one FAT copy per call; `counter` is the copy and fatDone_ the place within
// it. The call after the last copy only switches the stage.
int32_t FAT_FORMATTER::fatStep() {
    const uint32_t j = uint32_t(counter);
    // Both are zero only on the first call, since fatDone_ returns to 0 only when the copy number
    // goes up. The old boot sector is thus invalidated once, before any FAT sector.
    if (j == 0 && fatDone_ == 0 && !invalidateOld()) return writeFailed();
    if (j < fat.fatCount) {
        uint32_t n = fat.fatSectors - fatDone_;
        if (n > disk::kBulkSectors) n = disk::kBulkSectors;
        fillFatChunk(fatDone_, n);
        if (!write(fat.first + fat.reserved + fat.fatSectors * j + fatDone_, n, buffer_)) return writeFailed();
        fatDone_ += n;
        if (fatDone_ == fat.fatSectors) {
            fatDone_ = 0;
            counter = int32_t(j + 1);
            // With two copies the progress goes to 93 and then 96; a single copy goes straight to
            // 96.
            progress = int32_t((j + 1) * 6 / fat.fatCount + 90);
        }
        return progress;
    }
    counter = 0;
    stage = 3;
    return progress;
}

void FAT_FORMATTER::buildLabelEntry(uint8_t entry[32]) const {
    disk::FatDirEntry e;
    memset(&e, 0, sizeof e);
    memcpy(e.name, labelText_, 11);
    // The volume label bit 0x08 together with the archive bit 0x20.
    e.attributes = 0x28;
    const time_t now = time_t(clock.now());
    struct tm t;
    localtime_r(&now, &t);
    // The time field counts in steps of two seconds, so an odd second is carried here: 31 s is
    // stored as 15 plus 100 hundredths.
    e.createHundredths = (t.tm_sec & 1) ? 100 : 0;
    const uint16_t tm16 = uint16_t((t.tm_sec / 2) | (t.tm_min << 5) | (t.tm_hour << 11));
    const int year = t.tm_year + 1900 - 1980;
    // Dates count years from 1980, and an earlier clock is held at 1980. 15 March 2024 becomes 15
    // | 3 << 5 | 44 << 9 = 0x586F.
    const uint16_t date = uint16_t(t.tm_mday | ((t.tm_mon + 1) << 5) | ((year < 0 ? 0 : year) << 9));
    e.createTime.set(tm16);
    e.createDate.set(date);
    e.accessDate.set(date);
    e.writeTime.set(tm16);
    e.writeDate.set(date);
    memcpy(entry, &e, sizeof e);
}

int32_t FAT_FORMATTER::rootStep() {
    // Cluster numbers start at 2, so with 8 sectors per cluster root cluster 5 begins 24 sectors
    // into the data area.
    const uint32_t lba = fat32_ ? fat.dataStart + (fat.rootCluster - 2) * fat.clusterSectors : fat.rootStart;
    const uint32_t sectors = fat32_ ? fat.clusterSectors : fat.rootSectors;
    // The whole directory is written in this one call. The zeros matter: old bytes left here would
    // show up as files. Only the first chunk carries the label entry.
    for (uint32_t done = 0; done < sectors;) {
        uint32_t n = sectors - done < disk::kBulkSectors ? sectors - done : disk::kBulkSectors;
        memset(buffer_, 0, size_t(n) * 512);
        if (done == 0) buildLabelEntry(buffer_);
        if (!write(lba + done, n, buffer_)) return writeFailed();
        done += n;
    }
    progress = 98;
    stage = 4;
    return progress;
}

void FAT_FORMATTER::buildBootSector(uint8_t sector[512], uint32_t serial) const {
    disk::FatBootSector b;
    // Starts from the template to keep its boot code; what depends on this volume is then set on
    // top.
    memcpy(&b, fat_boot_template(), 512);
    const disk::DiskInfo* d = layout->disk;
    b.bpb.bytesPerSector.set(512);
    b.bpb.sectorsPerCluster = uint8_t(fat.clusterSectors);
    b.bpb.reservedSectors.set(uint16_t(fat.reserved));
    b.bpb.fatCount = uint8_t(fat.fatCount);
    b.bpb.media = 0xF8;
    b.bpb.sectorsPerTrack.set(uint16_t(d->sectorsPerTrack));
    b.bpb.heads.set(uint16_t(d->heads));
    b.bpb.hiddenSectors.set(fat.first);
    const uint32_t size = fat.size();
    if (fat32_) {
        b.bpb.rootEntries.set(0);
        b.bpb.totalSectors16.set(0);
        b.bpb.sectorsPerFat16.set(0);
        b.bpb.totalSectors32.set(size);
        b.fat32.sectorsPerFat.set(fat.fatSectors);
        b.fat32.flags.set(0);
        b.fat32.version.set(0);
        b.fat32.rootCluster.set(fat.rootCluster);
        // Must match bootStep, which writes the FSInfo sector at first + 1.
        b.fat32.fsInfoSector.set(1);
        // The backup is named only where it is written: with fewer reserved sectors,
        // sector 6 is no backup (or not even reserved), and a repair would read it as one.
        b.fat32.backupBootSector.set(uint16_t(6 < fat.reserved - 2 ? 6 : 0));
        memset(b.fat32.reserved, 0, sizeof b.fat32.reserved);
        b.fat32.drive = d->drive;
        b.fat32.signature = 0x29;
        b.fat32.serial.set(serial);
        memcpy(b.fat32.label, labelText_, 11);
        memcpy(b.fat32.fsType, "FAT32   ", 8);
    } else {
        b.bpb.rootEntries.set(uint16_t(fat.rootEntries));
        // A size below 65536 goes into the 16-bit field and leaves the 32-bit one zero; from 65536
        // on it is the other way round.
        b.bpb.totalSectors16.set(uint16_t(size < 0x10000 ? size : 0));
        b.bpb.sectorsPerFat16.set(uint16_t(fat.fatSectors));
        b.bpb.totalSectors32.set(size < 0x10000 ? 0 : size);
        b.fat16.drive = d->drive;
        b.fat16.signature = 0x29;
        b.fat16.serial.set(serial);
        memcpy(b.fat16.label, labelText_, 11);
        memcpy(b.fat16.fsType, "FAT16   ", 8);
    }
    memcpy(sector, &b, 512);
}

// Bad clusters are not free, and the FAT32 root directory occupies one more. The result stops at
// zero instead of wrapping.
uint32_t FAT_FORMATTER::freeClusters() const {
    uint32_t used = uint32_t(bad.count()) + (fat32_ ? 1 : 0);
    return used < fat.clusterCount ? fat.clusterCount - used : 0;
}

void FAT_FORMATTER::buildFsInfo(uint8_t sector[512]) const {
    disk::FsInfoSector s;
    memset(&s, 0, sizeof s);
    s.leadSignature.set(disk::kFsInfoLead);
    s.structSignature.set(disk::kFsInfoStruct);
    s.freeClusters.set(freeClusters());
    // A hint where to begin looking for free space, not a promise that cluster 2 is free.
    s.nextFree.set(2);
    s.trailSignature.set(disk::kFsInfoTrail);
    memcpy(sector, &s, 512);
}

// Builds boot sector, FSInfo and the signed empty sector side by side in the buffer, so the last
// two go out as one transfer and all three as the backup.
int32_t FAT_FORMATTER::bootStep() {
    uint8_t* boot = buffer_;
    buildBootSector(boot, uint32_t(clock.now()));
    if (fat32_) {
        uint8_t* info = buffer_ + 512;
        buildFsInfo(info);
        memset(info + 512, 0, 512);
        disk::set_boot_signature(info + 512);  // the third reserved sector: empty but signed
        // The backup only once all it describes is written: a repair may start from it.
        if (!write(fat.first + 1, 2, info)) return writeFailed();
        // The same condition as in buildBootSector, and the two must change together. The backup
        // fills sectors 6 to 8, so 9 reserved sectors are the fewest that hold it.
        if (6 < fat.reserved - 2 && !write(fat.first + 6, 3, boot)) return writeFailed();
    }
    // The boot sector last: only then does the partition read as the new file system.
    bytes_ += 512;
    // Goes to the writer directly and not through write(), which is why the 512 bytes are added by
    // hand.
    if (writer_.commit(fat.first, 1, boot) != 0) return writeFailed();
    progress = 100;
    stage = 5;
    return progress;
}

// The stage does not advance, so another call would show the report again.
int32_t FAT_FORMATTER::reportStep() {
    reportUser(message_text("Format.stat").text(), params->label, int(fat.fatSectors),
                    int(fat.fatCount), int(fat.reserved), int(fat.clusterSectors * 512), int(bad.count()));
    tellUser(mfInformation | mfOKButton, message_text("Format.done").text());
    progress = 1000;
    return progress;
}

// Fills the shared `fat` that all later stages read; a failed attempt leaves it unchanged, so
// stage 0 can try again.
Result FORMAT_FAT16::size() {
    return size_fat16(*params, partition->first, partition->last, &fat);
}

Result FORMAT_FAT32::size() {
    return size_fat32(*params, partition->first, partition->last, &fat);
}

// A stop request is put to the user, and the answer is returned as it is.
int32_t FORMAT_FAT16::step(int what) {
    if (what == 0) return FAT_FORMATTER::step(0);
    return askUser(message_text("Format.interrupt?").text());
}

// Unlike FAT16, a stop request is answered with 1 at once, without a question.
int32_t FORMAT_FAT32::step(int what) {
    if (what == 0) return FAT_FORMATTER::step(0);
    return 1;
}

}  // namespace partitions
