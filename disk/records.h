#pragma once
// The byte layer: every record this system reads from or writes to a disk sector, a track
// or a product image, with its fields named. Code above it says `entry.setStart(x)` or
// `kTableOffset`, never "+8" or "446". Records are arrays of bytes (alignment 1) copied in
// and out of sector buffers, so they can sit at any offset and read the same on any host.
//
// Header only, free of the toolkit and readable as C++17; freestanding like the primitives
// it takes from platform/bytes.h, so the 16-bit launcher reads sector 0 through it too.
// The FAT records live beside it in disk/fat_records.h.
#include <stddef.h>
#include <stdint.h>

#include "platform/bytes.h"

namespace disk {

constexpr uint32_t kSectorBytes = 512;

// Little-endian loads and stores at any address, the field types Le16 and Le32, and the
// record copies: platform/bytes.h, the one set the whole program shares.
using bytes::Le16;
using bytes::Le32;
using bytes::Le64;
using bytes::load16;
using bytes::load32;
using bytes::load64;
using bytes::load_record;
using bytes::store16;
using bytes::store32;
using bytes::store64;
using bytes::store_record;

// ---- Cylinder/head/sector addresses -------------------------------------------------

// A CHS address as the BIOS and partition entries pack it in three bytes: head, then
// sector (bits 0-5) with cylinder bits 8-9 (bits 6-7), then cylinder bits 0-7.
struct ChsAddress {
    uint32_t cylinder = 0;
    uint32_t head = 0;
    uint32_t sector = 0;  // 1-based
};

struct PackedChs {
    uint8_t b[3];
};
static_assert(sizeof(PackedChs) == 3 && alignof(PackedChs) == 1);

// Cylinders above 1023 keep their low ten bits, as partition tables have always done.
inline PackedChs pack_chs(const ChsAddress& a) {
    const uint32_t c = a.cylinder % 1024;
    return PackedChs{{uint8_t(a.head), uint8_t((a.sector & 0x3F) | (c >> 8) << 6), uint8_t(c)}};
}
inline ChsAddress unpack_chs(const PackedChs& p) {
    ChsAddress a;
    a.head = p.b[0];
    a.sector = p.b[1] & 0x3Fu;
    a.cylinder = uint32_t(p.b[1] & 0xC0) << 2 | p.b[2];
    return a;
}
// The address of a sector under a geometry; all zeros when the geometry has none.
inline ChsAddress chs_of_lba(uint32_t lba, uint32_t heads, uint32_t sectorsPerTrack) {
    ChsAddress a;
    if (heads == 0 || sectorsPerTrack == 0) return a;
    a.sector = lba % sectorsPerTrack + 1;
    a.head = (lba / sectorsPerTrack) % heads;
    a.cylinder = lba / sectorsPerTrack / heads;
    return a;
}
inline PackedChs pack_lba(uint32_t lba, uint32_t heads, uint32_t sectorsPerTrack) {
    if (heads == 0 || sectorsPerTrack == 0) return PackedChs{{0, 0, 0}};
    return pack_chs(chs_of_lba(lba, heads, sectorsPerTrack));
}

// ---- Partition tables (master and extended boot records) ----------------------------

constexpr uint32_t kTableOffset = 446;
constexpr int kTableEntries = 4;
constexpr uint32_t kSignatureOffset = 510;
constexpr uint16_t kBootSignature = 0xAA55;
constexpr uint8_t kBootActive = 0x80;
// The boot program of sector 0 ends at the 4-byte disk identifier that some systems keep
// in front of the table; from there on the sector describes the disk.
constexpr uint32_t kDiskIdOffset = 440;

struct PartitionEntry {
    uint8_t boot;  // kBootActive or 0
    PackedChs firstChs;
    uint8_t type;  // 0: empty slot
    PackedChs lastChs;
    Le32 start;  // first sector, relative to the table's base
    Le32 count;  // sectors; 0: empty slot

    bool empty() const { return count.get() == 0; }
    // Boot indicator 0, and the CHS pair of first..last under the geometry.
    void setChs(uint32_t first, uint32_t last, uint32_t heads, uint32_t sectorsPerTrack) {
        boot = 0;
        firstChs = pack_lba(first, heads, sectorsPerTrack);
        lastChs = pack_lba(last, heads, sectorsPerTrack);
    }
};
static_assert(sizeof(PartitionEntry) == 16 && alignof(PartitionEntry) == 1);
static_assert(offsetof(PartitionEntry, type) == 4 && offsetof(PartitionEntry, start) == 8 &&
              offsetof(PartitionEntry, count) == 12);

// Entry `slot` (0-3) of the table in a 512-byte sector.
inline PartitionEntry table_entry(const uint8_t* sector, int slot) {
    return load_record<PartitionEntry>(sector + kTableOffset + sizeof(PartitionEntry) * slot);
}
inline void set_table_entry(uint8_t* sector, int slot, const PartitionEntry& e) {
    store_record(sector + kTableOffset + sizeof(PartitionEntry) * slot, e);
}
inline void clear_table(uint8_t* sector) { __builtin_memset(sector + kTableOffset, 0, sizeof(PartitionEntry) * kTableEntries); }

inline bool has_boot_signature(const uint8_t* sector) {
    return load16(sector + kSignatureOffset) == kBootSignature;
}
inline void set_boot_signature(uint8_t* sector) { store16(sector + kSignatureOffset, kBootSignature); }

// ---- Varek's loader block, in the boot code area of sector 0 ------------------------

constexpr uint32_t kLoaderBlockOffset = 416;
constexpr uint32_t kOldLoaderBlockOffset = 432;
// Sector 0 up to the table: the boot program plus the loader block.
constexpr uint32_t kBootCodeBytes = kTableOffset;
// The part of sector 0 that stays the disk's when a product image replaces the rest: from
// the older loader block's place through the partition table, up to the signature.
constexpr uint32_t kDiskPartOffset = kOldLoaderBlockOffset;
constexpr uint32_t kDiskPartBytes = kSignatureOffset - kDiskPartOffset;
static_assert(kDiskPartBytes == 78);

struct LoaderBlockRecord {
    uint8_t v;        // 'V'
    uint8_t d;        // 'D'
    uint8_t flag;     // 1 once installed
    uint8_t sectors;  // 4 + compressed body sectors (the skipped sector not counted)
    Le16 bodySize;    // bytes of the compressed body
    uint8_t own;
    uint8_t track;
};
static_assert(sizeof(LoaderBlockRecord) == 8 && alignof(LoaderBlockRecord) == 1);
static_assert(offsetof(LoaderBlockRecord, bodySize) == 4 && offsetof(LoaderBlockRecord, track) == 7);

// ---- A product image: loader sector, configuration block, settings sector, body -----

constexpr uint32_t kImageConfigOffset = 512;     // the 1024-byte configuration block
constexpr uint32_t kImageSettingsOffset = 1536;  // the settings sector
constexpr uint32_t kImageBodyOffset = 2048;      // the compressed body starts here
// Inside the configuration block: where the install record lies in the image.
constexpr uint32_t kConfigRecordOffset = 508;
constexpr uint32_t kImageRecordOffset = kImageConfigOffset + kConfigRecordOffset;
// Inside the configuration block: its signature "@Dralfen" (older blocks "!Dralfen").
constexpr uint32_t kConfigSignatureOffset = 480;
constexpr uint32_t kConfigSignatureBytes = 8;
constexpr uint32_t kConfigBlockBytes = 1024;
static_assert(kImageConfigOffset + kConfigBlockBytes == kImageSettingsOffset);
// Inside the settings sector: its mark "XCFG".
constexpr uint32_t kSettingsMarkOffset = 508;
// An older image began one sector earlier: its body followed the settings sector.
constexpr uint32_t kOldImageBodyOffset = kImageSettingsOffset;

// ---- Fonts: a font file and the font area of a product image -----------------------

// A font file: 256 characters of 16 rows, one byte a row.
constexpr uint32_t kFontGlyphBytes = 16;
constexpr uint32_t kFontFileBytes = 256 * kFontGlyphBytes;
constexpr uint32_t kFontGlyphAt(uint32_t character) { return character * kFontGlyphBytes; }
// The image's font area lies between the marks "FonT" and "fONt" (kFontMarkBytes each) and
// holds characters 32-255, or in the short form 32-175 and 224-255: the line-drawing
// block 176-223 is then the product's own.
constexpr char kFontAreaStartMark[] = "FonT";
constexpr char kFontAreaEndMark[] = "fONt";
constexpr uint32_t kFontMarkBytes = 4;
constexpr uint32_t kFontAreaFirst = 32;
constexpr uint32_t kFontLineDrawingFirst = 176;
constexpr uint32_t kFontLineDrawingEnd = 224;
constexpr uint32_t kFontAreaFull = (256 - kFontAreaFirst) * kFontGlyphBytes;
constexpr uint32_t kFontAreaShortLow = (kFontLineDrawingFirst - kFontAreaFirst) * kFontGlyphBytes;
constexpr uint32_t kFontAreaShortHigh = (256 - kFontLineDrawingEnd) * kFontGlyphBytes;
constexpr uint32_t kFontAreaShort = kFontAreaShortLow + kFontAreaShortHigh;
static_assert(kFontFileBytes == 4096 && kFontAreaFull == 3584 && kFontAreaShort == 2816 &&
              kFontAreaShortLow == 2304 && kFontGlyphAt(kFontLineDrawingEnd) == 3584);

// ---- Other boot programs' marks in sector 0 -------------------------------------------

// A LILO boot record carries "LILO" here (older versions at the first place).
constexpr uint32_t kLiloMarkOffsets[2] = {2, 6};
constexpr char kLiloMark[] = "LILO";

// ---- A slot of the track-copy table ("tracks.rrl") ----------------------------------

constexpr uint16_t kTrackSlotFree = 0;
constexpr uint16_t kTrackSlotCurrent = 0xBB44;  // identification bytes 0-499, install id
constexpr uint16_t kTrackSlotOld = 0xAA55;      // all 512 identification bytes

struct TrackSlot {
    Le16 marker;
    uint8_t reserved[2];
    uint8_t identify[500];  // the disk's identification data, first 500 bytes
    Le32 installId;         // current slots; in old slots identification bytes 500-503
    uint8_t rest[8];        // old slots: identification bytes 504-511
};
static_assert(sizeof(TrackSlot) == 516 && alignof(TrackSlot) == 1);
static_assert(offsetof(TrackSlot, identify) == 4 && offsetof(TrackSlot, installId) == 504);
// Old slots hold all 512 identification bytes from kSlotIdentifyOffset to the end.
constexpr uint32_t kSlotIdentifyOffset = offsetof(TrackSlot, identify);
constexpr uint32_t kOldSlotIdentifyBytes = sizeof(TrackSlot) - kSlotIdentifyOffset;
static_assert(kOldSlotIdentifyBytes == 512);

}  // namespace disk
