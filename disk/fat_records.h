#pragma once
// The on-disk records of a FAT file system that the formatter writes: the boot sector
// with its BIOS parameter block (FAT16 and FAT32 forms), the FAT32 FSInfo sector and a
// directory entry. Fields are bytes (Le16, Le32), so the records need no alignment.
#include <stddef.h>
#include <stdint.h>

#include "disk/records.h"

namespace disk {

// Boot sector bytes 0x0B-0x23, common to both forms.
struct FatBpb {
    Le16 bytesPerSector;
    uint8_t sectorsPerCluster;
    Le16 reservedSectors;
    uint8_t fatCount;
    Le16 rootEntries;
    Le16 totalSectors16;
    uint8_t media;
    Le16 sectorsPerFat16;
    Le16 sectorsPerTrack;
    Le16 heads;
    Le32 hiddenSectors;
    Le32 totalSectors32;
};

// Bytes 0x24-0x3D of a FAT16 boot sector.
struct Fat16Tail {
    uint8_t drive;
    uint8_t reserved;
    uint8_t signature;  // 0x29
    Le32 serial;
    char label[11];
    char fsType[8];
};

// Bytes 0x24-0x59 of a FAT32 boot sector.
struct Fat32Tail {
    Le32 sectorsPerFat;
    Le16 flags;
    Le16 version;
    Le32 rootCluster;
    Le16 fsInfoSector;
    Le16 backupBootSector;
    uint8_t reserved[12];
    uint8_t drive;
    uint8_t reserved1;
    uint8_t signature;  // 0x29
    Le32 serial;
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
    Le16 signature;  // 0xAA55
};

struct FsInfoSector {
    Le32 leadSignature;  // "RRaA"
    uint8_t reserved[480];
    Le32 structSignature;  // "rrAa"
    Le32 freeClusters;     // 0xFFFFFFFF: not known
    Le32 nextFree;
    uint8_t reserved2[12];
    Le32 trailSignature;  // 0xAA550000
};

struct FatDirEntry {
    char name[11];
    uint8_t attributes;
    uint8_t ntReserved;
    uint8_t createHundredths;
    Le16 createTime;
    Le16 createDate;
    Le16 accessDate;
    Le16 clusterHigh;
    Le16 writeTime;
    Le16 writeDate;
    Le16 clusterLow;
    Le32 size;
};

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
