#include "install/install_state.h"

#include <string.h>

#include "archive/codec.h"
#include "platform/sysio.h"
#include "disk/disks.h"
#include "disk/records.h"

namespace install {

namespace {

bool same_text(const char* a, const char* b, size_t n) { return memcmp(a, b, n) == 0; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Reads count sectors, clearing the buffer when the read fails so that no half-read
// bytes are taken for data.
bool read_sectors(const disk::DiskInfo* d, uint64_t lba, uint32_t count, void* buffer) {
    if (lba + count > 0x100000000ULL) {
        memset(buffer, 0, size_t(count) * 512);
        return false;
    }
    if (disk::disk_read(d, uint32_t(lba), count, buffer) == 0) return true;
    memset(buffer, 0, size_t(count) * 512);
    return false;
}

}  // namespace

uint32_t loader_block_offset(const uint8_t sector[512]) {
    static const uint32_t places[2] = {kLoaderOffset, kOldLoaderOffset};
    for (uint32_t at : places) {
        const LoaderBlock block = disk::load_record<LoaderBlock>(sector + at);
        if (block.v == 'V' && block.d == 'D') return at;
    }
    return 0;
}

bool has_signature(const ConfigBlock& b) { return same_text(b.signature, "@Dralfen", 8); }
bool has_old_signature(const ConfigBlock& b) { return same_text(b.signature, "!Dralfen", 8); }
bool has_settings_mark(const SettingsSector& s) { return same_text(s.mark, "XCFG", 4); }

bool convert_old_settings(SettingsSector* s) {
    static const char palt[4] = {'p', 'a', 'l', 't'};
    for (int i = 0; i < 4; ++i)
        if (lower(s->mark[i]) != palt[i]) return false;
    memcpy(s->mark, "XCFG", 4);
    memcpy(s->data + disk::kOldSettingsMarkCopy, palt, 4);
    return true;
}

void fresh_config_block(ConfigBlock* block) {
    memset(block, 0, sizeof *block);
    memcpy(block->signature, "@Dralfen", 8);
    block->timeout = 10;
    block->own3[0] = block->own3[1] = 0xFF;
    memset(block->own3 + 6, 0xFF, 4);
}

RecordSearch find_install_record(const uint8_t* input, uint32_t inputLength, uint32_t packedSize,
                                 uint32_t recordOffset, uint8_t* output) {
    RecordSearch result;
    // The body starts at sector B+4 (input byte 512); older images began one sector
    // earlier, and the record then lies 512 bytes further into the output.
    static const struct {
        uint32_t from;
        uint32_t imageBase;
    } tries[2] = {{disk::kSectorBytes, disk::kImageBodyOffset}, {0, disk::kOldImageBodyOffset}};
    for (int t = 0; t < 2; ++t) {
        if (recordOffset < tries[t].imageBase || inputLength <= tries[t].from) continue;
        uint32_t length = inputLength - tries[t].from;
        if (packedSize < length) length = packedSize;
        uint32_t made = lzss_decode(input + tries[t].from, output, length, kDetectLimit);
        uint32_t at = recordOffset - tries[t].imageBase;
        if (made < sizeof(InstallRecord) || at > made - sizeof(InstallRecord)) continue;
        InstallRecord record;
        memcpy(&record, output + at, sizeof record);
        if (record.marker != kRecordMarker) continue;
        result.found = true;
        result.second = t == 1;
        if (record.idPresent == kRecordIdPresent) result.installId = record.installId;
        return result;
    }
    return result;
}

int read_install_state(const disk::DiskHandle& disk, InstallState* state) {
    const disk::DiskInfo* d = disk.info();
    if (!d) return kNoDisk;
    memset(state, 0, sizeof *state);
    const uint32_t spt = d->sectorsPerTrack;

    if (!read_sectors(d, 0, 1, state->mbr)) return kHardError;

    const uint32_t loader = loader_block_offset(state->mbr);
    int32_t track = 0;
    if (loader) {
        track = disk::load_record<LoaderBlock>(state->mbr + loader).track;
        if (track > 1) track = 0;
    } else if (read_sectors(d, uint64_t(spt) + 1, 2, &state->config) &&
               has_signature(state->config)) {
        track = 1;
    }
    state->track = track;

    const uint64_t base = uint64_t(track) * spt;
    state->installId = 0;
    if (!read_sectors(d, base + 1, 2, &state->config)) return kHardError;

    if (!read_sectors(d, base + 3, 1, &state->settings) || !has_settings_mark(state->settings)) {
        // Older versions kept the settings in the last sector of the track.
        if (spt >= 4 && read_sectors(d, base + spt - 1, 1, &state->settings))
            convert_old_settings(&state->settings);
    }

    if (has_signature(state->config)) {
        const uint32_t record = state->config.recordOffset;
        if (record == 0) return state->kind = kKindBlockOnly;
        uint8_t* input = static_cast<uint8_t*>(sys::alloc(kDetectInput));
        uint8_t* output = static_cast<uint8_t*>(sys::alloc(kDetectOutput));
        if (!input || !output) {
            sys::release(input);
            sys::release(output);
            return state->kind = kKindNoMemory;
        }
        uint32_t packed = loader ? disk::load_record<LoaderBlock>(state->mbr + loader).bodySize.get() : kDetectInput;
        // The track without its skipped sector B+9; only what was read is decoded.
        // A sector of the track that exists but cannot be read is a disk error, not a sign
        // that the product is missing; sectors beyond the disk's end are not read.
        uint32_t length = 0;
        const uint64_t total = d->totalSectors();
        bool unreadable = false;
        constexpr uint32_t kFirstRun = 6 * disk::kSectorBytes;  // sectors B+3 to B+8
        if (base + 9 <= total) {
            unreadable = !read_sectors(d, base + 3, 6, input);
            if (!unreadable) length = kFirstRun;
            if (!unreadable && spt > 10 && base + 10 < total) {
                uint32_t rest = spt - 10;
                if (rest > (kDetectInput - kFirstRun) / disk::kSectorBytes) rest = (kDetectInput - kFirstRun) / disk::kSectorBytes;
                if (base + 10 + rest > total) rest = uint32_t(total - base - 10);
                if (read_sectors(d, base + 10, rest, input + kFirstRun)) length += rest * disk::kSectorBytes;
                else unreadable = true;
            }
        }
        if (unreadable) {
            sys::release(input);
            sys::release(output);
            return kHardError;
        }
        RecordSearch found = find_install_record(input, length, packed, record, output);
        sys::release(input);
        sys::release(output);
        if (!found.found) return state->kind = kKindBlockOnly;
        state->installId = found.installId;
        return state->kind = kKindInstalled;
    }
    return state->kind = has_old_signature(state->config) ? kKindOldBlock : kKindNothing;
}

void convert_old_block(const ConfigBlock& oldBlock, uint8_t* imageBlock) {
    OldConfigBlock old;
    memcpy(&old, &oldBlock, sizeof old);
    for (BootEntry& entry : old.entries) {
        // The partition the entry starts is the active one of its slots (0xFF marks an
        // empty slot, not an active one). Without an active slot, the first used slot
        // stands in, so the entry still names a partition of its own; with no slot at all
        // it names the first item.
        int chosen = -1;
        for (uint8_t slot : entry.slots)
            if (slot != 0xFF && (slot & 0x80)) {
                chosen = slot;
                break;
            }
        if (chosen < 0)
            for (uint8_t slot : entry.slots)
                if (slot != 0xFF) {
                    chosen = slot & 0x3F;
                    break;
                }
        entry.partition = uint8_t(chosen < 0 ? 0 : chosen);
        entry.flags = 0;
    }
    ConfigBlock block;
    memcpy(&block, imageBlock, sizeof block);
    memcpy(block.entries, old.entries, sizeof block.entries);
    memcpy(block.moreEntries, old.entries + 4, 6 * sizeof(BootEntry));
    for (int i = 0; i < 10; ++i) {
        block.partitions[i] = old.partitions[i].range;
        block.types[i] = old.partitions[i].type;
    }
    memcpy(imageBlock, &block, sizeof block);
}

void seed_partition_list(const InstallState& state, uint8_t* imageBlock) {
    if (!disk::has_boot_signature(state.mbr)) return;
    ConfigBlock block;
    memcpy(&block, imageBlock, sizeof block);
    if (state.kind == kKindNothing) {
        // Without a list of its own the disk's MBR is the list: unit j is entry j.
        memset(block.partitions, 0, sizeof block.partitions);
        memset(block.types, 0, sizeof block.types);
    }
    for (int j = 0; j < 4; ++j) {
        const disk::PartitionEntry e = disk::table_entry(state.mbr, j);
        if (e.empty()) continue;
        int free = -1;
        bool listed = false;
        for (int i = 0; i < kListUnits; ++i) {
            if (block.partitions[i].count == 0) {
                if (i == j || free < 0) free = i;
                continue;
            }
            listed = listed || (block.partitions[i].start == e.start.get() && block.partitions[i].count == e.count.get());
        }
        if (listed || free < 0) continue;
        block.partitions[free] = {e.start.get(), e.count.get()};
        block.types[free] = e.type;
    }
    memcpy(imageBlock, &block, sizeof block);
}

bool carry_configuration(const InstallState& state, uint8_t* image, uint32_t size) {
    if (!image || size < kImageHead) return false;
    const uint8_t* old = reinterpret_cast<const uint8_t*>(&state.config);
    switch (state.kind) {
    case kKindBlockOnly:
    case kKindInstalled:
        // The new image keeps its own record offset and the two bytes behind it.
        memcpy(image + disk::kImageConfigOffset, old, offsetof(ConfigBlock, recordOffset));
        memcpy(image + disk::kImageConfigOffset + offsetof(ConfigBlock, moreEntries),
               old + offsetof(ConfigBlock, moreEntries), sizeof(ConfigBlock::moreEntries));
        break;
    case kKindOldBlock:
        convert_old_block(state.config, image + disk::kImageConfigOffset);
        seed_partition_list(state, image + disk::kImageConfigOffset);
        break;
    case kKindNothing:
        seed_partition_list(state, image + disk::kImageConfigOffset);
        break;
    default:
        break;
    }
    if (has_settings_mark(state.settings)) memcpy(image + disk::kImageSettingsOffset, &state.settings, sizeof state.settings);
    return true;
}

const char* kind_key(int32_t kind) {
    switch (kind) {
    case kKindNoMemory: return "CLI.kind.nomem";
    case kKindNothing: return "CLI.kind.nothing";
    case kKindOldBlock: return "CLI.kind.oldblock";
    case kKindBlockOnly: return "CLI.kind.blockonly";
    case kKindInstalled: return "CLI.kind.installed";
    default: return "CLI.kind.unknown";
    }
}

const char* kind_meaning(int32_t kind) {
    switch (kind) {
    case kKindNoMemory: return "detection ran out of memory";
    case kKindNothing: return "nothing of Varek on the disk";
    case kKindOldBlock: return "configuration block in the older format";
    case kKindBlockOnly: return "configuration block, no installed product";
    case kKindInstalled: return "Varek installed";
    default: return "unknown";
    }
}

}  // namespace install
