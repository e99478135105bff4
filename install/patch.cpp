#include "install/patch.h"

#include <string.h>

#include <vector>

#include "boot/bootcode.h"
#include "config/catalog.h"
#include "platform/sysio.h"
#include "disk/boot_sector.h"
#include "disk/disks.h"
#include "disk/fat_records.h"
#include "disk/ordered_writer.h"
#include "install/disk_probe.h"
#include "install/install_state.h"
#include "install/run_lock.h"
#include "install/safe_file.h"
#include "install/track_backup.h"

namespace install {

namespace {

using disk::bytes_are;

// Two adjacent 8.3 names: the extensions at `ext` and `ext + 11` are both "COM" or
// both "SYS".
bool name_pair_at(const uint8_t* s, uint32_t ext) {
    // The two extensions must be alike; one COM beside one SYS is refused. With names at 470 and
    // 481 the extensions stand at 478 and 489. The test reads up to ext + 13, so in a 512-byte
    // sector `ext` must not exceed 498.
    return (bytes_are(s + ext, "COM") && bytes_are(s + ext + 11, "COM")) ||
           (bytes_are(s + ext, "SYS") && bytes_are(s + ext + 11, "SYS"));
}

// The first extension the DOS check accepts; 0 for none.
uint32_t dos_pair(const uint8_t* s) {
    for (uint32_t p = disk::kDosScanFirst; p <= disk::kDosScanLast; ++p)
        if (name_pair_at(s, p)) return p;
    return 0;
}

}  // namespace

// The order matters: run_patch_command picks a row by number, 1 for "nt" and 0 otherwise, and the
// patch dialog lists the names in this order.
const PatchType patchTypes[kPatchTypes] = {
    {"DOS", dos_check, dos_apply},
    {"WinNT setup", nt_check, nt_apply},
};

// Both apply functions set the patch mark, so a sector that has been through either of them is
// refused here.
bool dos_check(const uint8_t* s) {
    if (disk::has_patch_mark(s)) return false;
    if (!bytes_are(s + disk::kBsFatType, "FAT")) return false;
    return dos_pair(s) != 0;
}

bool dos_apply(uint8_t* s, const config::Places&) {
    // The names start 8 bytes before their extensions. The scan stops where the second
    // name would run past the sector; a pair the check found further up (extensions at
    // 464-471) is taken where the check saw it.
    uint32_t first = 0;
    for (uint32_t a = disk::kDosScanFirst; a + 2 * disk::kDosNameBytes <= disk::kSectorBytes && !first; ++a)
        if (name_pair_at(s, a + 8)) first = a;
    if (!first) {
        const uint32_t p = dos_pair(s);
        first = p >= 8 ? p - 8 : disk::kDosName1;
    }
    uint8_t names[2 * disk::kDosNameBytes];
    memcpy(names, s + first, sizeof names);
    memcpy(s + disk::kBsProgram, dos_patch_program(), disk::kBsProgramBytes);
    memcpy(s + disk::kDosName1, names, sizeof names);
    disk::set_patch_mark(s);
    return true;
}

namespace {

// The parameter block of a FAT12/16 volume: the NT loader's program reads its fields, and
// the companion sector takes it over. A FAT32 sector holds its extended block where the
// program goes; a sector without a block gives the program nothing to read.
bool fat12_16_parameters(const uint8_t* s) {
    const auto b = disk::load_record<disk::FatBootSector>(s);
    const uint32_t perCluster = b.bpb.sectorsPerCluster;
    return b.bpb.bytesPerSector.get() == disk::kSectorBytes && perCluster != 0 && (perCluster & (perCluster - 1)) == 0 &&
           b.bpb.reservedSectors.get() != 0 && b.bpb.fatCount != 0 && b.bpb.rootEntries.get() != 0 &&
           b.bpb.sectorsPerFat16.get() != 0 && bytes_are(s + disk::kBsFatType, "FAT");
}

}  // namespace

bool nt_check(const uint8_t* s) {
    if (!fat12_16_parameters(s)) return false;
    bool loader = false;
    static const char kNtLoader[] = "NTLDR";
    for (uint32_t p = disk::kNtLoaderScanFirst; p + sizeof kNtLoader - 1 <= disk::kPatchMarkOffset && !loader; ++p)
        loader = bytes_are(s + p, kNtLoader);
    if (!loader) return false;
    if (disk::has_patch_mark(s)) return false;
    return !bytes_are(s + disk::kBsOemName, "NTFS");
}

void companion_sector(const uint8_t* patched, uint8_t out[512]) {
    memcpy(out, ldr_boot_sector(), 512);
    memcpy(out + disk::kBsParameters, patched + disk::kBsParameters, disk::kBsParameterBytes);
}

bool nt_apply(uint8_t* s, const config::Places& places) {
    const uint8_t* nt = ntldr_boot_sector();
    memcpy(s + disk::kBsJump, nt + disk::kBsJump, disk::kBsJumpBytes);
    memcpy(s + disk::kBsProgram, nt + disk::kBsProgram, disk::kBsProgramBytes);
    disk::set_patch_mark(s);
    uint8_t companion[512];
    companion_sector(s, companion);
    return replace_file(places.file(kCompanionFile).c_str(), companion, sizeof companion) == 0;
}

void OsNames::add(const char* name, uint32_t value, uint32_t sector) {
    if (count_ >= kMaxItems) return;
    Item& it = items_[count_++];
    memset(it.name, 0, sizeof it.name);
    const char* from = name ? name : "";
    for (int i = 0; i < kNameBytes && from[i]; ++i) it.name[i] = from[i];
    it.value = value;
    it.sector = sector;
}

void OsNames::getText(char* buffer, int32_t index, int32_t maxLength) const {
    if (maxLength <= 0) return;
    const char* text = index >= 0 && index < count_ ? items_[index].name : "";
    int32_t n = 0;
    // For "DOS", a maxLength of 3 stores the three letters without a NUL, while 4 stores the NUL
    // as well.
    while (n < maxLength && text[n]) {
        buffer[n] = text[n];
        ++n;
    }
    if (n < maxLength) buffer[n] = 0;
}

uint32_t OsNames::value(int32_t index) const {
    return index >= 0 && index < count_ ? items_[index].value : kFileValue;
}

uint32_t OsNames::sector(int32_t index) const { return index >= 0 && index < count_ ? items_[index].sector : 0; }

namespace {

void add_entry(const InstallState& st, const BootEntry& e, OsNames* names) {
    if (e.name[0] == 0 || e.name[0] == '@' || (e.flags & 0x80) || e.partition >= kListUnits) return;
    if (st.config.partitions[e.partition].count == 0) return;
    char name[sizeof e.name + 1];
    memcpy(name, e.name, sizeof e.name);
    name[sizeof e.name] = 0;
    names->add(name, e.partition, st.config.partitions[e.partition].start);
}

// Holds the state on the heap. The pointer that configured returns points into this buffer, so the
// buffer must outlive its use.
struct StateBuffer {
    InstallState* s = static_cast<InstallState*>(sys::alloc(sizeof(InstallState)));
    ~StateBuffer() { sys::release(s); }
};

// The examined disk; nullptr when it cannot be read or carries no configuration block.
const InstallState* configured(const disk::DiskHandle& disk, StateBuffer& b) {
    if (!b.s) return nullptr;
    memset(b.s, 0, sizeof *b.s);
    const int kind = read_install_state(disk, b.s);
    return kind == kKindBlockOnly || kind == kKindInstalled ? b.s : nullptr;
}

bool write_sector_checked(const disk::DiskInfo* d, uint32_t lba, const uint8_t* data) {
    return disk::OrderedWriter(d).commit(lba, 1, data) == 0;
}

bool read_whole_file(const char* name, std::vector<uint8_t>* out) {
    int h = sys::open_read(name);
    if (h < 0) return false;
    uint8_t buf[8192];
    bool ok = true;
    for (;;) {
        int32_t n = sys::read(h, buf, sizeof buf);
        // A negative count is a read error and zero the end of the file; both leave through the
        // loop's end, so the handle is closed either way. After an error `out` keeps what was read
        // so far.
        if (n < 0) ok = false;
        if (n <= 0) break;
        out->insert(out->end(), buf, buf + n);
    }
    sys::close(h);
    return ok;
}

// The CHS reads of the patched programs go by the sector's own geometry: one written for
// another (mkfs.fat on a small volume gives 8 heads of 32 sectors) reads the wrong
// sectors. Both programs read by LBA where the BIOS has the extended read, so there it
// matters only on another machine.
void settle_geometry(UserPort& user, const PatchRequest& request, const disk::DiskInfo* d, uint8_t* sector) {
    if (!d || d->heads == 0 || d->heads > 0xFFFF || d->sectorsPerTrack == 0 || d->sectorsPerTrack > 0xFFFF) return;
    const uint32_t spt = disk::bs_field16(sector, disk::kBsSectorsPerTrack);
    const uint32_t heads = disk::bs_field16(sector, disk::kBsHeads);
    if (spt == d->sectorsPerTrack && heads == d->heads) return;
    const bool lba = (d->flags & disk::kExtended) != 0;
    tell(user, (lba ? mfInformation : mfWarning) | mfOKButton,
         message_text(user, lba ? "Patch.geometry.lba" : "Patch.geometry").text(), heads, spt, d->heads,
         d->sectorsPerTrack);
    const bool fix = request.fixGeometry < 0
                         ? ask_yes(user, mfConfirmation, message_text(user, "Patch.geometry?").text(), d->heads,
                                   d->sectorsPerTrack)
                         : request.fixGeometry > 0;
    if (!fix) return;
    disk::set_bs_field16(sector, disk::kBsSectorsPerTrack, d->sectorsPerTrack);
    disk::set_bs_field16(sector, disk::kBsHeads, d->heads);
}

}  // namespace

bool partition_start(const disk::DiskHandle& disk, uint32_t unit, InstallState* state, uint32_t* start) {
    memset(state, 0, sizeof *state);
    const int kind = read_install_state(disk, state);
    if (kind < 0 || unit >= uint32_t(kListUnits)) return false;
    const bool list = kind == kKindBlockOnly || kind == kKindInstalled;
    if (list && state->config.partitions[unit].count != 0) {
        *start = state->config.partitions[unit].start;
        return true;
    }
    // Without a list the MBR is the list; with one, an MBR entry the list lacks is the
    // unit of its own number when that number is free.
    if (unit >= 4 || !disk::has_boot_signature(state->mbr)) return false;
    const disk::PartitionEntry e = disk::table_entry(state->mbr, int(unit));
    if (e.empty()) return false;
    if (list)
        for (const PartitionItem& item : state->config.partitions)
            if (item.count == e.count.get() && item.start == e.start.get()) return false;
    *start = e.start.get();
    return true;
}

void fill_os_names(const disk::DiskHandle& disk, const char* fileText, OsNames* names) {
    *names = OsNames{};
    StateBuffer b;
    if (const InstallState* st = configured(disk, b)) {
        for (const BootEntry& e : st->config.entries) add_entry(*st, e, names);
        for (const BootEntry& e : st->config.moreEntries) add_entry(*st, e, names);
    }
    names->add(fileText, OsNames::kFileValue);
}

int run_patch(TrackTable& tracks, UserPort& user, const PatchRequest& request) {
    if (request.type < 0 || request.type >= kPatchTypes) return kPatchBadSource;
    const PatchType& type = patchTypes[request.type];
    const bool file = request.source == OsNames::kFileValue;
    const disk::DiskHandle& target = request.disk;
    const disk::DiskInfo* d = target.info();
    uint32_t lba = 0;
    std::vector<uint8_t> content;
    if (file) {
        const char* name = request.fileName ? request.fileName : "";
        if (!read_whole_file(name, &content)) {
            tell(user, mfWarning | mfOKButton, message_text(user, "Patch.err.file").text(), name);
            return kPatchFileError;
        }
        // A shorter file holds no boot sector; a longer one keeps its bytes behind it.
        if (content.size() < 512) {
            tell(user, mfWarning | mfOKButton, message_text(user, "Patch.err.short").text(), name);
            return kPatchFileError;
        }
    }
    // One run at a time writes to a disk.
    RunLock lock;
    if (!file && !request.locked && !lock.take(tracks, target, user).ok()) return kPatchWriteError;
    if (!file && !refuse_unwritable_disk(target, user).ok()) return kPatchWriteError;
    if (!file && request.source == OsNames::kSectorValue) {
        if (!d || request.sector == 0 || request.sector >= d->totalSectors()) return kPatchBadSource;
        lba = request.sector;
        content.resize(512);
        if (target.read(lba, 1, content.data()) != 0) return kPatchReadError;
    } else if (!file) {
        StateBuffer b;
        if (!d || !b.s || !partition_start(target, request.source, b.s, &lba)) return kPatchBadSource;
        content.resize(512);
        if (target.read(lba, 1, content.data()) != 0) return kPatchReadError;
    }
    uint8_t* sector = content.data();
    if (!type.check(sector)) {
        // A sector patched before carries the mark: say so, not that the patch does not fit.
        tell(user, mfWarning | mfOKButton,
             message_text(user, disk::has_patch_mark(sector) ? "Patch.already" : "Patch.nothing").text());
        return kPatchNothing;
    }
    if (!file || request.compareGeometry) settle_geometry(user, request, d, sector);
    if (request.confirm &&
        !ask_yes(user, mfConfirmation, message_text(user, "Patch.write?").text(), type.name))
        return kPatchDeclined;
    const bool companion = type.apply(sector, tracks.places());
    // Written and read back before the user hears that it is done.
    const bool written = file ? replace_file(request.fileName, content.data(), uint32_t(content.size())) == 0
                              : write_sector_checked(d, lba, sector);
    if (!written) {
        // The companion file is written before the sector that needs it.
        if (companion) tell(user, mfError | mfOKButton, message_text(user, "Patch.err.write.companion").text(), kCompanionFile);
        else tell(user, mfError | mfOKButton, message_text(user, "Patch.err.write").text());
        return kPatchWriteError;
    }
    tell(user, mfInformation | mfOKButton, message_text(user, "Patch.done").text());
    if (!companion) tell(user, mfWarning | mfOKButton, message_text(user, "Patch.err.companion").text(), kCompanionFile);
    return kPatched;
}

}  // namespace install
