/*
 * Installs the product on track 0 or 1 of a disk. The image is extracted, fitted with the font,
 * the disk's own data and earlier settings, and compressed, all in memory; then the track's old
 * content is secured as a copy, and after that the sectors are written and read back. This order
 * lets a refusal come while the disk is still unchanged. InstallState carries what was found on
 * the disk through all steps, CopyMatch says which saved copy belongs to it, and BuiltProduct
 * hands the finished sectors from the builder to the writer and the final check.
 */
#include "install/install.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "archive/archive.h"
#include "archive/codec.h"
#include "config/catalog.h"
#include "config/user_port.h"
#include "platform/hostio.h"
#include "platform/sysio.h"
#include "disk/boot_chs.h"
#include "disk/disks.h"
#include "disk/ordered_writer.h"
#include "disk/records.h"
#include "install/disk_probe.h"
#include "install/failure.h"
#include "install/run_lock.h"
#include "config/sha256.h"
#include "install/track_backup.h"
#include "platform/vpc.h"

namespace install {

namespace {

const char* setting(const config::Catalogues& catalogues, const char* key) {
    const Envar* e = catalogues.settings.find(String(key));
    return e ? e->value.text() : "";
}


// First occurrence of four bytes at or after `from`; size when there is none.
uint32_t find4(const uint8_t* image, uint32_t size, uint32_t from, const char* what) {
    // The size is tested first because size - 4 would wrap round for a shorter image. With 10
    // bytes the last start tried is 6, which covers bytes 6 to 9.
    for (uint32_t i = from; size >= 4 && i <= size - 4; ++i)
        if (memcmp(image + i, what, 4) == 0) return i;
    return size;
}

// Counts what the extraction really delivers: a damaged member stops short.
struct CountingSink {
    uint8_t* dst;
    uint32_t capacity;
    uint32_t count = 0;
    bool put(uint8_t b) {
        // A member longer than announced is refused here instead of running past the buffer; a
        // shorter one shows afterwards as a count below the capacity.
        if (count >= capacity) return false;
        dst[count++] = b;
        return true;
    }
};

// Frees what build_product holds on each of its early returns. A buffer that is handed on must be
// set to null here first, or it would be freed under its new owner.
struct Buffers {
    Archive* archive = nullptr;
    uint8_t* image = nullptr;
    uint8_t* output = nullptr;
    ~Buffers() {
        sys::release(image);
        sys::release(output);
        if (archive) archive_close(archive);
    }
};

bool is_lilo(const uint8_t* mbr) {
    for (uint32_t at : disk::kLiloMarkOffsets)
        if (memcmp(mbr + at, disk::kLiloMark, sizeof disk::kLiloMark - 1) == 0) return true;
    return false;
}

// The copy that the removal will put back must be there, readable and match its check
// data before the track is touched; a copy made just now must also equal the disk.
bool track_copy_verified(const TrackTable& tracks, const disk::DiskHandle& disk, int slot, int track, bool fresh) {
    const disk::DiskInfo* d = disk.info();
    // Decides in steps whether a saved copy can stand in for the track: the slot exists, the
    // packed file unpacks, it is long enough, and it agrees with its check data. A check result of
    // 2 refuses the copy and 0 leads to the comparison of hash and track number; with any other
    // result the length, and for a fresh copy the disk, decide.
    if (!tracks.loaded() || slot < 0 || slot >= tracks.slots()) return false;
    char name[24];
    track_copy_name(slot, name, sizeof name);
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (packed_file_read(tracks.file(name).c_str(), &data, &length) != 0) return false;
    // Both the fixed copy size and a whole track must be covered; a track of 63 sectors needs
    // 32256 bytes.
    bool ok = uint32_t(length) >= kCopyBytes && uint32_t(length) >= d->sectorsPerTrack * 512u;
    TrackCheck check;
    int c = load_track_check(tracks, slot, &check);
    if (ok && c == 2) ok = false;
    if (ok && c == 0) {
        uint8_t digest[32];
        sha256(data, size_t(length), digest);
        ok = memcmp(digest, check.copySha, 32) == 0 && check.track == uint32_t(track);
    }
    // Comparing with the disk makes sense just for a copy made now: for an older one the track may
    // already hold the product.
    if (ok && fresh) {
        uint8_t* now = static_cast<uint8_t*>(sys::alloc(kCopyBytes));
        ok = now && disk.read(uint32_t(track) * d->sectorsPerTrack, kCopySectors, now) == 0 &&
             memcmp(now, data, kCopyBytes) == 0;
        sys::release(now);
    }
    sys::release(data);
    return ok;
}

// The list of the shipped images' SHA-256 ("varek.sha256": "<hex>  <archive>" lines),
// checked when the archive is listed there.
bool image_matches_list(const config::Places& places, const char* archiveName, const uint8_t* image, uint32_t size) {
    int h = sys::open_read(places.read(kImageList).c_str());
    // The list is an extra check: without a list, or without a line for this archive, the image
    // passes. A listed hash that differs is what refuses it.
    if (h < 0) return true;
    char text[4096];
    int32_t n = sys::read(h, text, sizeof text - 1);
    sys::close(h);
    if (n <= 0) return true;
    text[n] = 0;
    uint8_t digest[32];
    sha256(image, size, digest);
    char hex[65];
    sha256_hex(digest, hex);
    // Lines are cut up in place: the hash ends at the first space, and spaces or an asterisk
    // before the name and a carriage return after it are dropped. The first line naming the
    // archive decides, and letter case counts neither in the name nor in the hash.
    for (char* line = text; line && *line;) {
        char* next = strchr(line, '\n');
        if (next) *next++ = 0;
        char* name = strchr(line, ' ');
        if (name) {
            *name++ = 0;
            while (*name == ' ' || *name == '*') ++name;
            size_t len = strlen(name);
            while (len && (name[len - 1] == '\r' || name[len - 1] == ' ')) name[--len] = 0;
            if (strcasecmp(name, archiveName) == 0) return strcasecmp(line, hex) == 0;
        }
        line = next;
    }
    return true;
}

// The archive that cannot be opened: which file, and where it was looked for.
Result archive_missing(const config::Places& places, const char* archiveName) {
    const std::string& dir = places.changing();
    const char* here = dir.empty() || dir.size() >= 512 ? "." : dir.c_str();
    return Result::failed("err_openarch").then("err_missing_file").then("err_aborted").centred().text(archiveName).text(here);
}

}  // namespace

bool product_image_sound(const uint8_t* image, uint32_t size) {
    const disk::LoaderBlockRecord loader = disk::load_record<disk::LoaderBlockRecord>(image + disk::kLoaderBlockOffset);
    if (size <= kImageHead || loader.v != 'V' || loader.d != 'D') return false;
    if (memcmp(image + disk::kImageConfigOffset + disk::kConfigSignatureOffset, "@Dralfen",
               disk::kConfigSignatureBytes) != 0)
        return false;
    const uint32_t record = disk::load16(image + disk::kImageRecordOffset);
    // The record must lie behind the head and wholly inside the image; this is tested before its
    // marker is read, so that a wild offset from a damaged image is not followed.
    if (record < kImageHead || record + sizeof(InstallRecord) > size || disk::load16(image + record + offsetof(InstallRecord, marker)) != kRecordMarker)
        return false;
    const uint32_t font = find4(image, size, 0, disk::kFontAreaStartMark);
    if (font == size) return false;
    const uint32_t end = find4(image, size, font + disk::kFontMarkBytes, disk::kFontAreaEndMark);
    // Without an end mark find4 returns size and this difference means nothing; the test of end in
    // the return comes first and discards it.
    const uint32_t area = end - font - disk::kFontMarkBytes;
    return end != size && (area == disk::kFontAreaFull || area == disk::kFontAreaShort);
}

void warn_font(UserPort& user, FontFit fit) {
    // The remaining results, a fitted font, no font chosen and no font area, give no reason and
    // therefore no message.
    const char* why = fit == FontFit::kUnreadable ? "warn_font.unreadable"
                      : fit == FontFit::kShort    ? "warn_font.short"
                      : fit == FontFit::kBadArea  ? "warn_font.area"
                                                  : nullptr;
    if (!why) return;
    tell(user, mfWarning | mfOKButton, message_text(user, "warn_font").text(), setting(user.catalogues(), "Font.Varek"),
         message_text(user, why).text());
}

void warn_chs_start(UserPort& user, const disk::DiskInfo* d, const uint8_t* sector0) {
    const disk::ChsMismatch m = disk::active_chs_mismatch(d, sector0);
    // A negative slot means that there is no mismatch to report.
    if (m.slot >= 0)
        tell(user, mfWarning | mfOKButton, message_text(user, "warn_chs").text(), m.slot, m.start, m.chs.cylinder,
             m.chs.head, m.chs.sector, d->heads, d->sectorsPerTrack);
}

void warn_logical_active(UserPort& user, const disk::DiskInfo* d, const uint8_t* sector0) {
    if (const uint32_t start = disk::active_logical_start(d, sector0))
        tell(user, mfWarning | mfOKButton, message_text(user, "warn_logical").text(), start);
}

bool product_archive_name(const config::Catalogues& catalogues, char* out, int size) {
    // The name is joined from two settings: "eng" and "p" give "engp.arh". snprintf returns the
    // length the full name needs, so a result of size or more means that it was cut, and a cut
    // name is refused rather than looked up.
    int n = snprintf(out, size_t(size), "%s%s.arh", setting(catalogues, "VarekLanguage"),
                     setting(catalogues, "Modification"));
    return n > 0 && n < size;
}

// Replaces the glyphs between the two marks and leaves the marks themselves. The image is changed
// just before kFitted is returned; with every other result it is as it was, so the caller can go
// on with the product's own font.
FontFit fit_font_file(uint8_t* image, uint32_t size, const char* fileName) {
    using namespace disk;
    if (!fileName || !*fileName) return FontFit::kNotChosen;
    uint32_t start = find4(image, size, 0, kFontAreaStartMark);
    if (start == size) return FontFit::kNoArea;
    start += kFontMarkBytes;
    uint32_t end = find4(image, size, start, kFontAreaEndMark);
    if (end == size) return FontFit::kNoArea;
    uint32_t area = end - start;
    if (area != kFontAreaFull && area != kFontAreaShort) return FontFit::kBadArea;
    int h = sys::open_read(fileName);
    if (h < 0) return FontFit::kUnreadable;
    uint8_t font[kFontFileBytes];
    uint32_t got = 0;
    bool failed = false;
    // A read may deliver less than asked for, so reading goes on until the buffer is full, the
    // file ends or an error occurs. A file longer than the buffer is accepted and its rest left
    // unread.
    for (;;) {
        int32_t n = sys::read(h, font + got, sizeof font - got);
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += uint32_t(n);
        if (got == sizeof font) break;
    }
    sys::close(h);
    if (failed) return FontFit::kUnreadable;
    if (got != sizeof font) return FontFit::kShort;
    const uint8_t* first = font + kFontGlyphAt(kFontAreaFirst);
    if (area == kFontAreaFull) {
        memcpy(image + start, first, kFontAreaFull);
    } else {
        // Characters 32-175, then 224-255: the line-drawing block is the product's own.
        memcpy(image + start, first, kFontAreaShortLow);
        // The second block follows the first without a gap: 144 characters, then 32. The jump from
        // 175 to 224 exists just in the file, not in the image.
        memcpy(image + start + kFontAreaShortLow, font + kFontGlyphAt(kFontLineDrawingEnd), kFontAreaShortHigh);
    }
    return FontFit::kFitted;
}

FontFit fit_font(const config::Catalogues& catalogues, const config::Places& places, uint8_t* image, uint32_t size) {
    // Room for a 16-character name and its end zero, the limit that the font dialog keeps as well.
    char name[17];
    snprintf(name, sizeof name, "%s", setting(catalogues, "Font.Varek"));
    return fit_font_file(image, size, places.read(name).c_str());
}

// Works in memory alone and writes nothing to the disk. The result is filled in at the very end,
// so after a failure *product still is what the caller passed in.
Result build_product(const config::Catalogues& catalogues, const config::Places& places, const disk::DiskHandle& disk,
                     const InstallState& state, int track, BuiltProduct* product) {
    if (!disk || !product || (track != 0 && track != 1)) return installation_failed("err_wrt_fail").number(0);
    const uint32_t spt = disk.sectors_per_track();

    Buffers b;
    char archiveName[64];
    if (!product_archive_name(catalogues, archiveName, sizeof archiveName)) return installation_failed("err_openarch");
    b.archive = archive_open(places.read(archiveName).c_str());
    if (!b.archive) return archive_missing(places, archiveName);
    int32_t size = archive_find(b.archive, kProductMember);
    if (size <= 0) return installation_failed("err_no_varek");
    // Without its loader, block and settings an image is no product.
    if (uint32_t(size) < kImageHead + 1) return installation_failed("err_no_varek");
    b.image = static_cast<uint8_t*>(sys::alloc(uint32_t(size)));
    if (!b.image) return installation_failed("err_no_space");
    memset(b.image, 0, size_t(size));
    CountingSink sink{b.image, uint32_t(size)};
    int extracted = archive_extract_into(b.archive, sink, 0);
    if (extracted == -2) return installation_failed("err_bad_method").number(b.archive->current.method);
    // A member that stops short of its size, or does not hold what every product holds,
    // is damaged: it would install "successfully" and leave a disk without Varek.
    if (extracted != 0 || sink.count != uint32_t(size)) return installation_failed("err_bad_image");
    // Judged on the image as extracted; reported after the room check, which speaks of
    // the disk rather than the archive.
    const bool sound =
        product_image_sound(b.image, uint32_t(size)) && image_matches_list(places, archiveName, b.image, uint32_t(size));
    uint8_t* image = b.image;

    // From here on the image differs from the shipped one, so its hash had to be compared before
    // this line.
    const FontFit font = fit_font(catalogues, places, image, uint32_t(size));
    // Sector 0 is later written whole. The part of it that belongs to the disk is therefore taken
    // over from the sector as read, or the install would replace it with the archive's bytes.
    memcpy(image + disk::kDiskPartOffset, state.mbr + disk::kDiskPartOffset, disk::kDiskPartBytes);

    uint32_t record = disk::load16(image + disk::kImageRecordOffset);
    // The number is stored just where the record says that it has a place for it. carriesId
    // repeats this test at the end, so that the final check knows whether to expect the number.
    if (record && record + sizeof(InstallRecord) <= uint32_t(size) &&
        disk::load16(image + record + offsetof(InstallRecord, idPresent)) == kRecordIdPresent)
        disk::store32(image + record + offsetof(InstallRecord, installId), state.installId);

    // The last change to image: the head is copied and the body compressed below, and whatever
    // came later would not reach the disk.
    carry_configuration(state, image, uint32_t(size));

    // Room for a body the compressor cannot shrink.
    constexpr uint32_t kOutputMargin = 8192;
    const uint32_t outSize = uint32_t(size) + kOutputMargin;
    b.output = static_cast<uint8_t*>(sys::alloc(outSize));
    if (!b.output) return installation_failed("err_no_space");
    memset(b.output, 0, outSize);
    // The head stays uncompressed at the front of the output, and the compressed body follows it
    // directly.
    memcpy(b.output, image, kImageHead);
    // Settings found on the disk win over the shipped ones, provided they carry their mark.
    if (has_settings_mark(state.settings)) memcpy(b.output + disk::kImageSettingsOffset, &state.settings, sizeof state.settings);

    int32_t m = lzss_encode(b.output + kImageHead, image + kImageHead, uint32_t(size) - kImageHead,
                            outSize - kImageHead);
    if (m == -2) return installation_failed("err_no_space");
    // Did not fit the output: the product is far too large for any track.
    if (m <= 0) return installation_failed("err_no_track").number(int32_t(outSize)).number(0).number(int32_t(spt));
    // The body's sectors rounded up, plus four: a body of 512 bytes gives 0 + 5 = 5, one of 513
    // bytes gives 1 + 5 = 6.
    const uint32_t total = uint32_t(m - 1) / 512 + 5;

    uint32_t needed = 0, available = 0;
    if (!room_check(state, uint32_t(m), &needed, &available))
        return installation_failed("err_no_track").number(int32_t(needed)).number(int32_t(available)).number(int32_t(spt));
    // The sectors really written, the skipped one included, must also stay in front of
    // the first partition on track 1 and inside the part of the track its copy covers;
    // the loader block's 8-bit count and 16-bit size must hold them.
    const uint32_t base = uint32_t(track) * spt;
    // The first run always writes nine sectors, however short the body.
    const uint32_t end = base + (total > 9 ? total + 1 : 9);
    const uint32_t copied = spt < kCopySectors ? spt : kCopySectors;
    const uint32_t limit = first_used_sector(state, kRoomLimit);
    if (end > limit || end > base + copied || m > 0xFFFF || total > 0xFF) {
        // The nearer of the two limits is reported, in bytes like the need.
        uint32_t ceiling = limit < base + copied ? limit : base + copied;
        return installation_failed("err_no_track").number(int32_t(end * 512)).number(int32_t(ceiling * 512)).number(int32_t(spt));
    }

    if (!sound) return installation_failed("err_bad_image");

    uint8_t* out = b.output;
    // The loader block is patched in the output, not in the image, because the total and the
    // compressed size are known only after the compression.
    disk::LoaderBlockRecord loader = disk::load_record<disk::LoaderBlockRecord>(out + disk::kLoaderBlockOffset);
    loader.flag = 1;
    loader.sectors = uint8_t(total);
    loader.bodySize.set(uint16_t(m));
    loader.track = uint8_t(track);
    disk::store_record(out + disk::kLoaderBlockOffset, loader);

    sys::release(product->output);
    product->output = b.output;
    // Ownership passes to the product; without this the destructor of b would free the buffer as
    // well.
    b.output = nullptr;
    product->total = total;
    // Counts the span on the track, with the skipped sector and the minimum of nine, not the
    // sectors of data: a total of 12 gives 13.
    product->written = end - base;
    product->font = font;
    product->carriesId = record && record + sizeof(InstallRecord) <= uint32_t(size) &&
                         disk::load16(image + record + offsetof(InstallRecord, idPresent)) == kRecordIdPresent;
    return Result::done();
}

BuiltProduct::~BuiltProduct() { sys::release(output); }

Result write_built_product(const disk::DiskHandle& disk, const BuiltProduct& product, int track, bool* touched) {
    if (touched) *touched = false;
    if (!disk || !product.output || (track != 0 && track != 1)) return installation_failed("err_wrt_fail").number(0);
    const uint32_t base = uint32_t(track) * disk.sectors_per_track();
    const uint8_t* out = product.output;
    const uint32_t total = product.total;
    // Sector 0 is what makes the disk start something new: it goes last, so a write that
    // fails earlier leaves a disk that still starts what it started before.
    if (touched) *touched = true;
    // On track 1 the first nine sectors include a copy of sector 0 at the track's start. On track
    // 0 that sector is the disk's sector 0 itself, so it is left out here and comes with the last
    // entry.
    std::vector<disk::PlannedWrite> plan;
    if (track == 1) plan.push_back({base, 9, out});
    else plan.push_back({1, 8, out + disk::kSectorBytes});
    // Index 9 of the output goes to base + 10, leaving base + 9 alone. build_product's end and
    // reads_back_installed reckon with the same gap, so the three must change together.
    if (total > 9) plan.push_back({base + 10, total - 9, out + 9 * disk::kSectorBytes});
    plan.push_back({0, 1, out});
    const int32_t w = disk::OrderedWriter(disk.info()).run(plan);
    if (w == disk::kNotAsWritten) return installation_failed("err_readback");
    if (w != 0) return installation_failed("err_wrt_fail").status(w);
    return Result::done();
}

// Builds and writes without saving the track's old content or reading the installation back; a
// caller that needs either must see to it.
Result write_product(const config::Catalogues& catalogues, const config::Places& places, const disk::DiskHandle& disk,
                     const InstallState& state, int track) {
    BuiltProduct product;
    Result r = build_product(catalogues, places, disk, state, track, &product);
    if (!r.ok()) return r;
    return write_built_product(disk, product, track, nullptr);
}

// The copy made by this run goes again when the run ends before the disk was touched.
void drop_new_copy(TrackTable& tracks, int slot) {
    // Slot -1 stands for no new copy, so the call does nothing then.
    if (slot < 0 || slot >= tracks.slots()) return;
    char name[24], check[24];
    track_copy_name(slot, name, sizeof name);
    track_check_name(slot, check, sizeof check);
    memset(tracks.slot(slot), 0, kSlotSize);
    // The cleared entry is saved before the files go. If saving fails they stay, so the table on
    // disk does not name a copy that has been deleted.
    if (tracks.save() == 0) {
        sys::remove(tracks.file(check).c_str());
        sys::remove(tracks.file(name).c_str());
    }
}

Result track_copy_refusal(const disk::DiskHandle& disk, int track) {
    if (!disk) return installation_failed("err_wrt_fail").number(0);
    if (!disk.writable()) return installation_failed("err_read_only");
    // The copy holds 63 sectors from the track's first.
    const uint32_t spt = disk.sectors_per_track();
    // Track 1 with 63 sectors per track needs 63 + 63 = 126 sectors. The 64-bit sum keeps a large
    // geometry from wrapping round.
    if (disk.total_sectors() < uint64_t(track) * spt + kCopySectors)
        return installation_failed("err_disk_small")
            .number(int32_t(disk.total_sectors()))
            .number(int32_t(uint32_t(track) * spt + kCopySectors));
    return Result::done();
}

Result find_copy_slot(TrackTable& tracks, const disk::DiskHandle& disk, const InstallState& state, int track, CopyMatch* match) {
    // Saving the unchanged table proves that it can be written while nothing has been altered yet.
    if (!tracks.loaded() || tracks.save() != 0) return installation_failed("err_no_uinfo");
    *match = match_track_copy(tracks, disk, state);
    if (match->trust == kCopyTableFull) return installation_failed("err_no_uinfo");
    // Without its copy, saving the track now would keep Varek itself as the original.
    if (state.kind == kKindInstalled && match->trust == kCopyNone) return installation_failed("err_copy_lost");
    // The kept copy is of the track the product is on now; moving to the other track
    // would overwrite sectors that no copy holds.
    if (match->trust == kCopyOwn && state.track != track) return installation_failed("err_no_uinfo");
    return Result::done();
}

Result settle_track_copy(TrackTable& tracks, UserPort& user, const disk::DiskHandle& disk, InstallState* state, int track, const CopyMatch& match,
                         const BuiltProduct& product, int* newSlot) {
    *newSlot = -1;
    if (match.trust == kCopyOwn || match.trust == kCopyInterrupted) {
        if (mark_track_copy(tracks, match.slot, kCheckInstalling, product.written) < 0) return installation_failed("err_no_uinfo");
        // The copy is not compared with the disk here, as the track may already hold the product,
        // or part of it after an interrupted run.
        return track_copy_verified(tracks, disk, match.slot, track, false) ? Result::done() : installation_failed("err_no_uinfo");
    }
    int slot = match.freeSlot;
    // A stale copy is kept under another name, which the user is told, and its slot is used again;
    // otherwise the new copy goes to the free slot.
    if (match.trust == kCopyStale) {
        char kept[40];
        if (set_aside_track_copy(tracks, match.slot, kept, sizeof kept) != 0) return installation_failed("err_no_uinfo");
        notify(user, Notice::kWarning, nullptr, message_text(user, "Track.stale").text(), match.slot,
               static_cast<const char*>(kept));
        slot = match.slot;
    }
    if (save_new_track_copy(tracks, disk, *state, track, slot, state->installId, product.written) != 0)
        return installation_failed("err_no_uinfo");
    *newSlot = slot;
    // A new copy has to equal the track as it is now, before the writer may overwrite it. On
    // success *newSlot stays set, so that install_product can withdraw the copy if no write was
    // begun.
    if (!track_copy_verified(tracks, disk, slot, track, true)) {
        drop_new_copy(tracks, slot);
        *newSlot = -1;
        return installation_failed("err_no_uinfo");
    }
    return Result::done();
}

namespace {

// After the writes the disk must hold the sectors as written and show the product with
// this installation's number.
bool reads_back_installed(const disk::DiskHandle& disk, const BuiltProduct& product, int track, uint32_t id) {
    const uint32_t base = uint32_t(track) * disk.sectors_per_track();
    uint8_t sector[512];
    auto same = [&](uint32_t lba, uint32_t index) {
        return disk.read(lba, 1, sector) == 0 && memcmp(sector, product.output + size_t(index) * 512, 512) == 0;
    };
    // Sector 0 is compared on both tracks, since the writer puts the output's first sector there
    // in either case.
    bool ok = same(0, 0);
    for (uint32_t i = 0; ok && i < product.total; ++i) ok = same(base + (i < 9 ? i : i + 1), i);
    // A product whose record has no place for the number is found with none.
    InstallState* check = ok ? static_cast<InstallState*>(sys::alloc(sizeof(InstallState))) : nullptr;
    // Equal sectors are not enough: the disk must also be recognised as an installation on this
    // track with the expected number. If the comparison or the allocation failed, check is null
    // and the result is false.
    ok = check && read_install_state(disk, check) == kKindInstalled && check->track == track &&
         check->installId == id;
    sys::release(check);
    return ok;
}

}  // namespace

Result install_product(TrackTable& tracks, const disk::DiskHandle& disk, const InstallChoices& choices, UserPort& user) {
    InstallState* state = static_cast<InstallState*>(sys::alloc(sizeof(InstallState)));
    if (!state) return tell_failure(user, installation_failed("err_no_space"));
    struct Release {
        InstallState* s;
        ~Release() { sys::release(s); }
    } release{state};

    RunLock lock;
    if (Result locked = lock.take(tracks, disk, user); !locked.ok()) return locked;
    if (!disk || read_install_state(disk, state) < 0) return tell_failure(user, Result::failed("Harderr"));
    if (is_lilo(state->mbr)) {
        static const MessageRect liloBox{0, 0, 39, 12};
        if (tell_in(user, liloBox, mfConfirmation | mfYesNo, message_text(user, "LILO_warning").text()) != cmYes)
            return Result::stopped();
    }

    const uint32_t spt = disk.sectors_per_track();
    int track = 0;
    Result r;
    // A given track is tested and not replaced by the other one. Without one, choose_install_track
    // picks it, and it gets the user port to ask with just when askTrack is set.
    if (choices.track == 0 || choices.track == 1) {
        track = choices.track;
        if (!track_clear_of_partitions(*state, track, spt)) r = installation_failed("err_trk_prtn");
    } else {
        r = choose_install_track(*state, spt, user.catalogues(), choices.askTrack ? &user : nullptr, &track);
        // A stop by the user returns at once without a message, whereas a failure stays in r,
        // skips the steps below and is told once near the end.
        if (r.is_stopped()) return r;
    }

    // Everything that can refuse does so before a file or a sector changes.
    CopyMatch match;
    if (r.ok()) r = track_copy_refusal(disk, track);
    if (r.ok()) {
        char found[64] = {};
        // Unlike refuse_unwritable_disk, this path offers no wipe: foreign content ends the
        // installation.
        switch (disk::probe_disk(user.catalogues(), disk.info(), found, sizeof found)) {
        case disk::kProbeForeign: r = installation_failed("err_foreign").text(found); break;
        case disk::kProbeGpt: r = installation_failed("err_gpt"); break;
        case disk::kProbeUnreadable: return tell_failure(user, Result::failed("Harderr"));
        default: break;
        }
    }
    if (r.ok()) r = find_copy_slot(tracks, disk, *state, track, &match);
    if (r.ok()) {
        // The number must be settled before the image is built and the copy saved, as both take it
        // from the state. An interrupted run goes on with its slot's number, an installation with
        // its own copy keeps the one it has, and the rest get a new one.
        if (match.trust == kCopyInterrupted) state->installId = match.slotId;
        else if (match.trust != kCopyOwn) state->installId = new_install_id();
    }

    BuiltProduct product;
    // The product is built before the copy is settled because the slot records how many sectors
    // will be written.
    if (r.ok()) r = build_product(user.catalogues(), tracks.places(), disk, *state, track, &product);
    int newSlot = -1;
    if (r.ok()) r = settle_track_copy(tracks, user, disk, state, track, match, product, &newSlot);
    bool touched = false;
    if (r.ok()) r = write_built_product(disk, product, track, &touched);
    // Once writing has begun the copy may be the sole remainder of the old track, so it is dropped
    // just when the disk was not touched.
    if (!r.ok() && !touched) drop_new_copy(tracks, newSlot);
    if (r.ok() && !reads_back_installed(disk, product, track, product.carriesId ? state->installId : 0))
        r = installation_failed("err_readback");
    if (!r.ok()) return tell_failure(user, r);
    const int slot = newSlot >= 0 ? newSlot : match.slot;
    // By now the product is written and read back, so check data that cannot be updated is a
    // warning and not a failure.
    if (mark_track_copy(tracks, slot, kCheckInstalled, 0) < 0)
        notify(user, Notice::kWarning, nullptr, message_text(user, "Track.checkdata").text(), slot);
    tell(user, mfInformation | mfOKButton, message_text(user, "install_success").text(), track);
    warn_font(user, product.font);
    warn_chs_start(user, disk.info(), state->mbr);
    warn_logical_active(user, disk.info(), state->mbr);
    return Result::done();
}

}  // namespace install
