#pragma once
// The structures Varek keeps on its track (loader block in the master boot record,
// configuration block, settings sector, install record), the record through which every
// task sees them, and the one routine that decides whether and where Varek is installed.
// Every byte not named here belongs to the product and is carried as it stands.
#include <stddef.h>
#include <stdint.h>

// Readable as C++17 too (the dialogs include it).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the on-disk structures are read in place");

namespace install {

// Offsets of the loader block inside the loader sector: current layout first.
constexpr uint32_t kLoaderOffset = 416;
constexpr uint32_t kOldLoaderOffset = 432;

struct LoaderBlock {
    uint8_t v;          // 'V'
    uint8_t d;          // 'D'
    uint8_t flag;       // 1 once installed
    uint8_t sectors;    // 4 + compressed body sectors (the skipped sector not counted)
    uint16_t bodySize;  // bytes of the compressed body
    uint8_t own;
    uint8_t track;
};
static_assert(sizeof(LoaderBlock) == 8);
static_assert(offsetof(LoaderBlock, bodySize) == 4 && offsetof(LoaderBlock, track) == 7);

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
static_assert(sizeof(ConfigBlock) == 1024);
static_assert(offsetof(ConfigBlock, partitions) == 128 && offsetof(ConfigBlock, types) == 416 &&
              offsetof(ConfigBlock, signature) == 480 && offsetof(ConfigBlock, timeout) == 496 &&
              offsetof(ConfigBlock, recordOffset) == 508 &&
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
static_assert(sizeof(SettingsSector) == 512);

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

// Kinds of an examined disk.
enum : int32_t {
    kKindNoMemory = -1,
    kKindNothing = 0,
    kKindOldBlock = 1,     // "!Dralfen"
    kKindBlockOnly = 2,    // "@Dralfen", no installed product found
    kKindInstalled = 3,
};

// One examined disk. Stored whole in settings backups, hence the fixed 4096 bytes.
struct InstallState {
    int32_t kind;
    uint8_t reserved0[12];
    int32_t track;
    uint8_t reserved1[8];
    uint8_t mbr[512];
    ConfigBlock config;
    uint8_t reserved2[8];
    SettingsSector settings;
    uint32_t installId;
    uint8_t unused[2008];
};
static_assert(sizeof(InstallState) == 4096);
static_assert(offsetof(InstallState, track) == 16 && offsetof(InstallState, mbr) == 28 &&
              offsetof(InstallState, config) == 540 && offsetof(InstallState, settings) == 1572 &&
              offsetof(InstallState, installId) == 2084);

// Sizes of the detection buffers and the decoder's output limit.
constexpr uint32_t kDetectInput = 32768;
constexpr uint32_t kDetectOutput = 49152;
constexpr uint32_t kDetectLimit = 0xBF00;

// Result -1: no such disk; -2: sector 0, the configuration sectors or (behind a block
// that names an install record) the track's program sectors unreadable; otherwise the
// kind, also stored in the record.
constexpr int kNoDisk = -1;
constexpr int kHardError = -2;
int read_install_state(int diskIndex, InstallState* state);

// Which loader block the sector carries: its offset (416 or 432), or 0 for none.
uint32_t loader_block_offset(const uint8_t sector[512]);

bool has_signature(const ConfigBlock& block);      // "@Dralfen"
bool has_old_signature(const ConfigBlock& block);  // "!Dralfen"
bool has_settings_mark(const SettingsSector& s);   // "XCFG"

// An older settings sector (marked "palt" in any letter case) as the current one reads
// it: "XCFG" at 508, "palt" at 188. False (sector unchanged) when it has no such mark.
bool convert_old_settings(SettingsSector* s);

// The block the partition editor makes on a disk that has none.
void fresh_config_block(ConfigBlock* block);

// Carries the configuration of an examined disk (or of a settings backup) into a freshly
// extracted product image: by kind, then the settings sector when it is marked "XCFG".
// The image must hold at least the loader, the block and the settings (2048 bytes);
// false (image unchanged) when it is shorter.
constexpr uint32_t kImageHead = 2048;
bool carry_configuration(const InstallState& state, uint8_t* image, uint32_t size);

// The configuration bytes of a kind-1 (older) block converted into the current layout:
// the first 1024 bytes are the block (entries 0-3, list, types ... entries 4-9), the rest
// of the image is left as it was.
void convert_old_block(const ConfigBlock& old, uint8_t* imageBlock);

// Reads and decodes the install record the way detection does, over a track image
// without its skipped sector. Used by detection; exposed for tests.
struct RecordSearch {
    bool found = false;
    bool second = false;  // found by the decoding from input byte 0
    uint32_t installId = 0;
};
RecordSearch find_install_record(const uint8_t* input, uint32_t inputLength, uint32_t packedSize,
                                 uint32_t recordOffset, uint8_t* output);

const char* kind_meaning(int32_t kind);

}  // namespace install
