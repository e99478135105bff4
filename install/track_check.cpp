#include "install/track_check.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "archive/archive.h"
#include "platform/hostio.h"
#include "platform/sysio.h"
#include "config/sha256.h"

namespace install {

namespace {

constexpr char kMagic[8] = {'V', 'S', 'T', 'R', 'K', 'C', 'H', 'K'};

bool flush_file(const char* name) {
    int h = sys::open_read(name);
    if (h < 0) return false;
    bool ok = sys::flush(h) == 0;
    if (sys::close(h) != 0) ok = false;
    return ok;
}

}  // namespace

void track_check_name(int slot, char* out, int size) {
    if (slot < 0 || slot > 9999) slot = 0;
    snprintf(out, size_t(size), "hdft%2.2d.sum", slot);
}

int write_file_safely(const char* name, const char* stem, const void* data, int32_t length, bool packed) {
    // A name of its own, made new: nothing planted under the stem is written through.
    const std::string unique = hostio::reserve_unique(stem);
    if (unique.empty()) return 1;
    const char* temp = unique.c_str();
    int r = 0;
    if (packed) {
        r = packed_file_write(temp, data, length);
    } else {
        int h = sys::create(temp);
        if (h < 0) return 1;
        bool ok = sys::write(h, data, uint32_t(length)) == length;
        if (sys::flush(h) != 0) ok = false;
        if (sys::close(h) != 0) ok = false;
        r = ok ? 0 : 1;
    }
    if (r == 0 && packed && !flush_file(temp)) r = 1;
    if (r == 0 && sys::rename_over(temp, name) != 0) r = 1;
    if (r != 0) sys::remove(temp);
    return r;
}

int load_track_check(int slot, TrackCheck* check) {
    char name[24];
    track_check_name(slot, name, sizeof name);
    if (sys::file_kind(name) == 0) return 1;
    int h = sys::open_read(name);
    if (h < 0) return 2;
    uint8_t extra;
    bool whole = sys::read(h, check, sizeof *check) == int32_t(sizeof *check) && sys::read(h, &extra, 1) == 0;
    sys::close(h);
    if (!whole || memcmp(check->magic, kMagic, 8) != 0 || check->version != 1) return 2;
    uint8_t digest[32];
    sha256(check, offsetof(TrackCheck, selfSha), digest);
    return memcmp(digest, check->selfSha, 32) == 0 ? 0 : 2;
}

int save_track_check(int slot, TrackCheck* check) {
    memcpy(check->magic, kMagic, 8);
    check->version = 1;
    sha256(check, offsetof(TrackCheck, selfSha), check->selfSha);
    char name[24], temp[24];
    track_check_name(slot, name, sizeof name);
    snprintf(temp, sizeof temp, "hdft%2.2d.stm", slot < 0 || slot > 9999 ? 0 : slot);
    return write_file_safely(name, temp, check, int32_t(sizeof *check), false) == 0 ? 0 : -1;
}

}  // namespace install
