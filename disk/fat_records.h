#pragma once
// The on-disk records of a FAT file system that the formatter writes: the boot sector
// with its BIOS parameter block (FAT16 and FAT32 forms), the FAT32 FSInfo sector and a
// directory entry. Fields are little-endian as they lie on the disk.
#include <stddef.h>
#include <stdint.h>

#include <bit>

namespace disk {

static_assert(std::endian::native == std::endian::little, "FAT records are stored as they lie");

#pragma pack(push, 1)
// Boot sector bytes 0x0B-0x23, common to both forms.
struct FatBpb {
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint16_t reservedSectors;
    uint8_t fatCount;
    uint16_t rootEntries;
    uint16_t totalSectors16;
    uint8_t media;
    uint16_t sectorsPerFat16;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint32_t hiddenSectors;
    uint32_t totalSectors32;
};

// Bytes 0x24-0x3D of a FAT16 boot sector.
struct Fat16Tail {
    uint8_t drive;
    uint8_t reserved;
    uint8_t signature;  // 0x29
    uint32_t serial;
    char label[11];
    char fsType[8];
};

// Bytes 0x24-0x59 of a FAT32 boot sector.
struct Fat32Tail {
    uint32_t sectorsPerFat;
    uint16_t flags;
    uint16_t version;
    uint32_t rootCluster;
    uint16_t fsInfoSector;
    uint16_t backupBootSector;
    uint8_t reserved[12];
    uint8_t drive;
    uint8_t reserved1;
    uint8_t signature;  // 0x29
    uint32_t serial;
    char label[11];
    char fsType[8];
};

struct FatBootSector {
    uint8_t jump[3];
    char oemName[8];
    FatBpb bpb;
    union {
        Fat16Tail fat16;
        Fat32Tail fat32;
    };
    uint8_t rest[0x1FE - 0x5A];
    uint16_t signature;  // 0xAA55
};

struct FsInfoSector {
    uint32_t leadSignature;  // "RRaA"
    uint8_t reserved[480];
    uint32_t structSignature;  // "rrAa"
    uint32_t freeClusters;     // 0xFFFFFFFF: not known
    uint32_t nextFree;
    uint8_t reserved2[12];
    uint32_t trailSignature;  // 0xAA550000
};

struct FatDirEntry {
    char name[11];
    uint8_t attributes;
    uint8_t ntReserved;
    uint8_t createHundredths;
    uint16_t createTime;
    uint16_t createDate;
    uint16_t accessDate;
    uint16_t clusterHigh;
    uint16_t writeTime;
    uint16_t writeDate;
    uint16_t clusterLow;
    uint32_t size;
};
#pragma pack(pop)

static_assert(sizeof(FatBpb) == 25, "BPB: boot sector bytes 0x0B-0x23");
static_assert(sizeof(FatBpb) + 0x0B == 0x24 && sizeof(Fat16Tail) == 0x3E - 0x24 &&
                  sizeof(Fat32Tail) == 0x5A - 0x24,
              "boot sector tails");
static_assert(sizeof(FatBootSector) == 512 && offsetof(FatBootSector, bpb) == 0x0B &&
                  offsetof(FatBootSector, fat16) == 0x24 && offsetof(FatBootSector, rest) == 0x5A &&
                  offsetof(FatBootSector, signature) == 0x1FE,
              "boot sector layout");
static_assert(offsetof(FatBootSector, bpb.hiddenSectors) == 0x1C &&
                  offsetof(FatBootSector, fat16.label) == 0x2B &&
                  offsetof(FatBootSector, fat16.fsType) == 0x36 &&
                  offsetof(FatBootSector, fat32.rootCluster) == 0x2C &&
                  offsetof(FatBootSector, fat32.drive) == 0x40 &&
                  offsetof(FatBootSector, fat32.label) == 0x47 &&
                  offsetof(FatBootSector, fat32.fsType) == 0x52,
              "boot sector fields");
static_assert(sizeof(FsInfoSector) == 512 && offsetof(FsInfoSector, structSignature) == 0x1E4 &&
                  offsetof(FsInfoSector, freeClusters) == 0x1E8 &&
                  offsetof(FsInfoSector, trailSignature) == 0x1FC,
              "FSInfo layout");
static_assert(sizeof(FatDirEntry) == 32 && offsetof(FatDirEntry, createTime) == 0x0E &&
                  offsetof(FatDirEntry, writeTime) == 0x16 && offsetof(FatDirEntry, size) == 0x1C,
              "directory entry layout");

constexpr uint32_t kFsInfoLead = 0x41615252;    // "RRaA"
constexpr uint32_t kFsInfoStruct = 0x61417272;  // "rrAa"
constexpr uint32_t kFsInfoTrail = 0xAA550000;

}  // namespace disk
