#pragma once
// Varek's own records on its track, beside the loader block of disk/records.h: the
// configuration block (current and older layout), the settings sector and the install
// record inside the product image. Every byte not named here belongs to the product and is
// carried as it stands.
//
// Unlike the records of disk/records.h these have native integer fields: they are copied
// whole between sectors and structures and read in place, which holds on a little-endian
// host only (asserted). Header only, readable as C++17 (the dialogs include it).
#include <stddef.h>
#include <stdint.h>

#include "disk/records.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the on-disk structures are read in place");

namespace disk {

struct BootEntry {
    char name[24];  // zero-terminated; first byte 0: empty entry
    uint8_t flags;  // bit 7: hidden from the patch dialog
    uint8_t partition;
    uint8_t own[2];
    uint8_t slots[4];  // 0xFF empty; low 6 bits list index; bit 7 active
};
static_assert(sizeof(BootEntry) == 32);

struct PartitionItem {
    uint32_t start;
    uint32_t count;  // 0: free
};

constexpr int kListUnits = 36;

struct ConfigBlock {
    BootEntry entries[4];
    PartitionItem partitions[kListUnits];
    uint8_t types[kListUnits];
    uint8_t own1[28];
    char signature[8];  // "@Dralfen", older blocks "!Dralfen"
    uint8_t own2[8];
    uint16_t timeout;
    uint8_t own3[10];
    uint16_t recordOffset;  // install record inside the uncompressed image; 0 none
    uint8_t own4[2];
    BootEntry moreEntries[16];  // entries 4 to 19
};
static_assert(sizeof(ConfigBlock) == kConfigBlockBytes);
static_assert(offsetof(ConfigBlock, partitions) == 128 && offsetof(ConfigBlock, types) == 416 &&
              offsetof(ConfigBlock, signature) == kConfigSignatureOffset && offsetof(ConfigBlock, timeout) == 496 &&
              offsetof(ConfigBlock, recordOffset) == kConfigRecordOffset &&
              offsetof(ConfigBlock, moreEntries) == 512);

// The older block ("!Dralfen"): ten entries, then ten partition items of 16 bytes.
struct OldPartitionItem {
    uint8_t own[3];
    uint8_t type;
    uint8_t own2[4];
    PartitionItem range;
};
struct OldConfigBlock {
    BootEntry entries[10];
    OldPartitionItem partitions[10];
    uint8_t rest[544];
};
static_assert(sizeof(OldPartitionItem) == 16 && offsetof(OldPartitionItem, range) == 8);
static_assert(sizeof(OldConfigBlock) == sizeof(ConfigBlock) && offsetof(OldConfigBlock, partitions) == 320);

struct SettingsSector {
    uint8_t data[508];
    char mark[4];  // "XCFG"
};
static_assert(sizeof(SettingsSector) == kSectorBytes && offsetof(SettingsSector, mark) == kSettingsMarkOffset);

// Lies at any offset inside the image: packed, and read by copying it out.
#pragma pack(push, 1)
struct InstallRecord {
    uint8_t own[6];
    uint16_t marker;  // 0x2BD4
    uint8_t own2[4];
    uint32_t installId;
    uint16_t idPresent;  // 0xAA55 when installId is meaningful
};
#pragma pack(pop)
static_assert(sizeof(InstallRecord) == 18);
static_assert(offsetof(InstallRecord, marker) == 6 && offsetof(InstallRecord, installId) == 12 &&
              offsetof(InstallRecord, idPresent) == 16);

constexpr uint16_t kRecordMarker = 0x2BD4;
constexpr uint16_t kRecordIdPresent = 0xAA55;

// An older settings sector (marked "palt" in any letter case) keeps the mark here once
// it is converted.
constexpr uint32_t kOldSettingsMarkCopy = 188;

}  // namespace disk
