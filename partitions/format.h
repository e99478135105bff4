#pragma once
// The FAT formatter: an empty FAT16 or FAT32 file system in one partition of the layout,
// written as a long operation. Every size is computed and checked first (FatLayout);
// only then is anything written, the FATs and directories in large transfers and the
// boot sector, which makes the partition a file system, last.
#include <stdint.h>

#include <vector>

#include "config/clock.h"
#include "disk/ordered_writer.h"
#include "partitions/extent.h"
#include "partitions/disk_operator.h"

namespace partitions {

constexpr int32_t kFormatCheckSurface = 1;  // options bit 0

struct FORMAT_PARAMS {
    int32_t fatCount = 2;       // N: 1 or 2
    int32_t reserved = 1;       // R: 1-63, boot sector included
    int32_t options = 0;        // kFormatCheckSurface
    char label[40] = {};        // at most 36 characters
    int32_t clusterChoice = -1;  // -1 automatic, k = 0-5: 2 x 2^k sectors
    uint8_t rootLocation = 0;   // FAT32: 0 cluster 2, 1 the middle, 2 near the end
    int32_t rootEntries = 224;  // E, FAT16
};

// Where everything of the new file system lies (absolute sectors).
struct FatLayout {
    bool fat32 = false;
    uint32_t first = 0, last = 0;
    uint32_t reserved = 0, fatCount = 0, fatSectors = 0, clusterSectors = 0;
    uint32_t rootEntries = 0, rootSectors = 0;  // FAT16's fixed root directory
    uint32_t rootStart = 0;                     // FAT16
    uint32_t dataStart = 0;                     // cluster 2
    uint32_t clusterCount = 0;                  // clusters 2 .. clusterCount + 1
    uint32_t rootCluster = 0;                   // FAT32
    uint32_t size() const { return last - first + 1; }
};

// Stage 0's arithmetic: the cluster size and FAT size for the parameters, and the
// layout that follows. Done leaves a layout that check_fat_layout accepts; else why not:
// "Format.toobig" (FAT16: no cluster size up to 64 sectors keeps the FAT within 256
// sectors), "Format.adjust?" (the chosen cluster size needs too large a FAT),
// "Format.small" (too few clusters for the kind: a reader would take it for another).
Result size_fat16(const FORMAT_PARAMS& params, uint32_t first, uint32_t last, FatLayout* out);
Result size_fat32(const FORMAT_PARAMS& params, uint32_t first, uint32_t last, FatLayout* out);
// true when the layout describes a file system that fits the partition.
bool check_fat_layout(const FatLayout& layout);

// The catalogue key that says why the partition may not be formatted, or nullptr: it lies
// on a partition that the MBR holds and Varek's list does not, or it is a list entry over
// sectors the MBR gives another partition.
const char* format_refusal(EXTENT_CONFIG& layout, const EXTENT* extent);

// Bad clusters, ascending.
class BadClusterList {
public:
    // false when the list cannot grow: the cluster is not recorded.
    bool add(int32_t cluster);
    bool contains(int32_t cluster) const;
    // Index of the first entry not below `cluster`.
    int32_t lowerBound(int32_t cluster) const;
    int32_t count() const { return int32_t(items.size()); }
    std::vector<int32_t> items;
};

// The common engine of both kinds; FORMAT_FAT16 and FORMAT_FAT32 differ in their stage 0
// and in how they answer a stop request.
class FAT_FORMATTER : public DISK_OPERATOR {
public:
    EXTENT* partition;
    EXTENT_CONFIG* layout;
    FORMAT_PARAMS* params;
    uint8_t stage = 0;
    FatLayout fat;
    int32_t counter = 0;
    BadClusterList bad;
    // The time of the volume label's entry and of the volume serial number: the run's
    // clock, which the caller sets (the host's when it does not).
    config::Clock clock;

    FAT_FORMATTER(EXTENT* partition, EXTENT_CONFIG* layout, FORMAT_PARAMS* params, bool fat32);
    ~FAT_FORMATTER() override;
    int32_t step(int what) override;
    uint64_t bytesDone() const override { return bytes_; }
    uint64_t bytesPlanned() const override;

    // The boot sector, FSInfo sector and volume label entry as they will be written.
    void buildBootSector(uint8_t sector[512], uint32_t serial) const;
    void buildFsInfo(uint8_t sector[512]) const;
    void buildLabelEntry(uint8_t entry[32]) const;
    uint32_t freeClusters() const;

protected:
    virtual Result size() = 0;
    bool fat32_;

private:
    int32_t stage0();
    int32_t surfaceStep();
    int32_t fatStep();
    int32_t rootStep();
    int32_t bootStep();
    int32_t reportStep();
    bool write(uint32_t lba, uint32_t count, const void* data);
    int32_t writeFailed();
    bool invalidateOld();
    void fillFatChunk(uint32_t sectorInFat, uint32_t sectors);
    char labelText_[12] = {};
    uint8_t* buffer_ = nullptr;  // one bulk transfer
    uint32_t fatDone_ = 0;       // sectors of the current FAT copy written
    disk::OrderedWriter writer_{nullptr};
    uint64_t bytes_ = 0;
};

class FORMAT_FAT16 : public FAT_FORMATTER {
public:
    FORMAT_FAT16(EXTENT* partition, EXTENT_CONFIG* layout, FORMAT_PARAMS* params)
        : FAT_FORMATTER(partition, layout, params, false) {}
    int32_t step(int what) override;

protected:
    Result size() override;
};

class FORMAT_FAT32 : public FAT_FORMATTER {
public:
    FORMAT_FAT32(EXTENT* partition, EXTENT_CONFIG* layout, FORMAT_PARAMS* params)
        : FAT_FORMATTER(partition, layout, params, true) {}
    int32_t step(int what) override;

protected:
    Result size() override;
};

}  // namespace partitions
