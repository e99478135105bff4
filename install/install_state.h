#pragma once
// The record through which every task sees what Varek keeps on its track (loader block in
// the master boot record, configuration block, settings sector, install record: their
// layouts are in disk/varek_records.h), and the one routine that decides whether and
// where Varek is installed.
#include <stddef.h>
#include <stdint.h>

#include "disk/handle.h"
#include "disk/records.h"
#include "disk/varek_records.h"

namespace install {

// Varek's records on its track, from the byte layer.
constexpr uint32_t kLoaderOffset = disk::kLoaderBlockOffset;
constexpr uint32_t kOldLoaderOffset = disk::kOldLoaderBlockOffset;
using LoaderBlock = disk::LoaderBlockRecord;
using disk::BootEntry;
using disk::ConfigBlock;
using disk::InstallRecord;
using disk::kListUnits;
using disk::kRecordIdPresent;
using disk::kRecordMarker;
using disk::OldConfigBlock;
using disk::OldPartitionItem;
using disk::PartitionItem;
using disk::SettingsSector;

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
int read_install_state(const disk::DiskHandle& disk, InstallState* state);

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

// Fills the partition list of the block (1024 bytes) from the state's MBR: on a disk of
// kind 0 the list becomes the MBR's entries (unit j is entry j); on one of kind 1 the
// entries the converted list lacks join it, each in item j when that is free, else in the
// first free item. Extended partitions go in as units; their chains stay on the disk.
void seed_partition_list(const InstallState& state, uint8_t* imageBlock);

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
// The catalogue key of its words in the user's language.
const char* kind_key(int32_t kind);

}  // namespace install
