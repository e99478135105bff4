#include "install/install.h"

#include <stdio.h>
#include <string.h>

#include "archive/archive.h"
#include "archive/codec.h"
#include "config/catalog.h"
#include "config/message_box.h"
#include "config/sysio.h"
#include "disk/disks.h"
#include "install/track_backup.h"

namespace install {

namespace {

SelectTrack trackDialog = nullptr;
Agreement agreementDialog = nullptr;

const char* setting(const char* key) {
    const Envar* e = setupEnv.find(String(key));
    return e ? e->value.text() : "";
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// First occurrence of four bytes at or after `from`; size when there is none.
uint32_t find4(const uint8_t* image, uint32_t size, uint32_t from, const char* what) {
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
        if (count >= capacity) return false;
        dst[count++] = b;
        return true;
    }
};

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

bool is_lilo(const uint8_t* mbr) { return memcmp(mbr + 2, "LILO", 4) == 0 || memcmp(mbr + 6, "LILO", 4) == 0; }

// The copy that the removal will put back must be there and readable before the track
// is touched; a copy made just now must also equal what the disk holds.
bool track_copy_verified(const disk::DiskInfo* d, const InstallState& state, int track, bool fresh) {
    if (!trackTable) return false;
    int slot = find_track_slot(d, state);
    if (slot < 0 || slot >= trackSlots) return false;
    char name[24];
    track_copy_name(slot, name, sizeof name);
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (packed_file_read(name, &data, &length) != 0) return false;
    bool ok = uint32_t(length) >= kCopyBytes && uint32_t(length) >= d->sectorsPerTrack * 512u;
    if (ok && fresh) {
        uint8_t* now = static_cast<uint8_t*>(sys::alloc(kCopyBytes));
        ok = now && disk::disk_read(d, uint32_t(track) * d->sectorsPerTrack, kCopySectors, now) == 0 &&
             memcmp(now, data, kCopyBytes) == 0;
        sys::release(now);
    }
    sys::release(data);
    return ok;
}

void report_error(int code, const ErrorNumbers& numbers) {
    String text = "\x03" + message_text(install_error_key(code)) + "\n\x03" + message_text("err_aborted");
    message_box(mfError | mfOKButton, text.text(), numbers.n[0], numbers.n[1], numbers.n[2]);
}

}  // namespace

const char* install_error_key(int code) {
    switch (code) {
    case kErrOpenArchive: return "err_openarch";
    case kErrNoVarek: return "err_no_varek";
    case kErrNoSpace: return "err_no_space";
    case kErrNoTrack: return "err_no_track";
    case kErrNoUinfo: return "err_no_uinfo";
    case kErrTrackPartition: return "err_trk_prtn";
    case kErrWriteFail: return "err_wrt_fail";
    default: return nullptr;
    }
}

bool product_archive_name(char* out, int size) {
    int n = snprintf(out, size_t(size), "%s%s.arh", setting("VarekLanguage"), setting("Modification"));
    return n > 0 && n < size;
}

bool fit_font_file(uint8_t* image, uint32_t size, const char* fileName) {
    uint32_t start = find4(image, size, 0, "FonT");
    if (start == size) return false;
    start += 4;
    uint32_t end = find4(image, size, start, "fONt");
    if (end == size) return false;
    uint32_t area = end - start;
    if (area != 3584 && area != 2816) return false;
    if (!fileName || !*fileName) return false;
    int h = sys::open_read(fileName);
    if (h < 0) return false;
    uint8_t font[4096];
    uint32_t got = 0;
    for (;;) {
        int32_t n = sys::read(h, font + got, sizeof font - got);
        if (n <= 0) break;
        got += uint32_t(n);
        if (got == sizeof font) break;
    }
    sys::close(h);
    if (got != sizeof font) return false;
    if (area == 3584) {
        memcpy(image + start, font + 512, 3584);
    } else {
        // Characters 32-175, then 224-255: the line-drawing block is the product's own.
        memcpy(image + start, font + 512, 2304);
        memcpy(image + start + 2304, font + 3584, 512);
    }
    return true;
}

bool fit_font(uint8_t* image, uint32_t size) {
    char name[17];
    snprintf(name, sizeof name, "%s", setting("Font.Varek"));
    return fit_font_file(image, size, name);
}

int write_product(int diskIndex, const InstallState& state, int track, ErrorNumbers* numbers) {
    ErrorNumbers local;
    ErrorNumbers& num = numbers ? *numbers : local;
    num = ErrorNumbers{};
    const disk::DiskInfo* d = disk::disk_at(diskIndex);
    if (!d || (track != 0 && track != 1)) return kErrWriteFail;
    const uint32_t spt = d->sectorsPerTrack;

    Buffers b;
    char archiveName[64];
    if (!product_archive_name(archiveName, sizeof archiveName)) return kErrOpenArchive;
    b.archive = archive_open(archiveName);
    if (!b.archive) return kErrOpenArchive;
    int32_t size = archive_find(b.archive, kProductMember);
    if (size <= 0) return kErrNoVarek;
    // Without its loader, block and settings an image is no product.
    if (uint32_t(size) < kImageHead + 1) return kErrNoVarek;
    b.image = static_cast<uint8_t*>(sys::alloc(uint32_t(size)));
    if (!b.image) return kErrNoSpace;
    memset(b.image, 0, size_t(size));
    CountingSink sink{b.image, uint32_t(size)};
    if (archive_extract_into(b.archive, sink, 0) != 0 || sink.count != uint32_t(size)) return kErrNoSpace;
    uint8_t* image = b.image;

    fit_font(image, uint32_t(size));
    memcpy(image + 432, state.mbr + 432, 78);

    uint32_t record = get16(image + 1020);
    if (record && record + sizeof(InstallRecord) <= uint32_t(size) &&
        get16(image + record + 16) == kRecordIdPresent)
        put32(image + record + 12, state.installId);

    carry_configuration(state, image, uint32_t(size));

    const uint32_t outSize = uint32_t(size) + 8192;
    b.output = static_cast<uint8_t*>(sys::alloc(outSize));
    if (!b.output) return kErrNoSpace;
    memset(b.output, 0, outSize);
    memcpy(b.output, image, kImageHead);
    if (has_settings_mark(state.settings)) memcpy(b.output + 1536, &state.settings, 512);

    int32_t m = lzss_encode(b.output + kImageHead, image + kImageHead, uint32_t(size) - kImageHead,
                            outSize - kImageHead);
    if (m == -2) return kErrNoSpace;
    if (m <= 0) {
        // Did not fit the output: the product is far too large for any track.
        num.n[0] = int32_t(outSize);
        num.n[2] = int32_t(spt);
        return kErrNoTrack;
    }
    const uint32_t total = uint32_t(m - 1) / 512 + 5;

    uint32_t needed = 0, available = 0;
    int room = room_check(state, uint32_t(m), &needed, &available);
    num.n[0] = int32_t(needed);
    num.n[1] = int32_t(available);
    num.n[2] = int32_t(spt);
    if (room != 0) return kErrNoTrack;
    // The sectors really written, the skipped one included, must also stay in front of
    // the first partition on track 1 and inside the part of the track its copy covers;
    // the loader block's 8-bit count and 16-bit size must hold them.
    const uint32_t base = uint32_t(track) * spt;
    // The first run always writes nine sectors, however short the body.
    const uint32_t end = base + (total > 9 ? total + 1 : 9);
    const uint32_t copied = spt < kCopySectors ? spt : kCopySectors;
    const uint32_t limit = first_used_sector(state, kRoomLimit);
    if (end > limit || end > base + copied || m > 0xFFFF || total > 0xFF) {
        uint32_t ceiling = limit < base + copied ? limit : base + copied;
        num.n[0] = int32_t(end * 512);
        num.n[1] = int32_t(ceiling * 512);
        return kErrNoTrack;
    }

    uint8_t* out = b.output;
    out[418] = 1;
    out[419] = uint8_t(total);
    put16(out + 420, uint32_t(m));
    out[423] = uint8_t(track);

    int32_t w = 0;
    if (track == 1) w = disk::disk_write(d, 0, 1, out);
    if (w == 0) w = disk::disk_write(d, base, 9, out);
    if (w == 0 && total > 9) w = disk::disk_write(d, base + 10, total - 9, out + 9 * 512);
    if (w != 0) {
        num = ErrorNumbers{};
        num.n[0] = w;
        return kErrWriteFail;
    }
    return 0;
}

void set_track_dialog(SelectTrack dialog) { trackDialog = dialog; }
void set_agreement(Agreement agreement) { agreementDialog = agreement; }

bool agreement_given() {
    if (strcmp(setting("ShowLicense"), "yes") != 0) return true;
    return agreementDialog ? agreementDialog() : true;
}

int install_product(int diskIndex, const InstallChoices& choices) {
    InstallState* state = static_cast<InstallState*>(sys::alloc(sizeof(InstallState)));
    if (!state) {
        report_error(kErrNoSpace, ErrorNumbers{});
        return kErrNoSpace;
    }
    struct Release {
        InstallState* s;
        ~Release() { sys::release(s); }
    } release{state};

    const disk::DiskInfo* d = disk::disk_at(diskIndex);
    if (!d || read_install_state(diskIndex, state) < 0) {
        message_box(mfError | mfOKButton, message_text("Harderr").text());
        return kDiskError;
    }
    if (is_lilo(state->mbr)) {
        static const MessageRect liloBox{0, 0, 39, 12};
        if (message_box_in(liloBox, mfConfirmation | mfYesNo, message_text("LILO_warning").text()) != cmYes)
            return kStoppedQuietly;
    }

    const uint32_t spt = d->sectorsPerTrack;
    int track = 0;
    int code = 0;
    if (choices.track == 0 || choices.track == 1) {
        track = choices.track;
        if (!track_clear_of_partitions(*state, track, spt)) code = kErrTrackPartition;
    } else {
        int r = choose_install_track(*state, spt, choices.selectTrack, &track);
        if (r == kTrackAbandoned) return kStoppedQuietly;
        if (r != 0) code = r;
    }

    ErrorNumbers numbers;
    if (code == 0) {
        const int before = trackTable ? find_track_slot(d, *state) : trackSlots;
        const bool fresh = !(before >= 0 && before < trackSlots);
        // The kept copy is of the track the product is on now; moving to the other track
        // would overwrite sectors that no copy holds, and the removal would put the copy
        // onto the wrong track.
        if (!fresh && state->kind == kKindInstalled && state->track != track)
            code = kErrNoUinfo;
        else if (save_track_copy(d, state, track) != 0 || !track_copy_verified(d, *state, track, fresh))
            code = kErrNoUinfo;
    }
    if (code == 0) code = write_product(diskIndex, *state, track, &numbers);
    if (code != 0) {
        report_error(code, numbers);
        return code;
    }
    message_box(mfInformation | mfOKButton, message_text("install_success").text(), track);
    return kInstalled;
}

void install_product(int diskIndex) {
    InstallChoices choices;
    choices.selectTrack = trackDialog;
    install_product(diskIndex, choices);
}

}  // namespace install
