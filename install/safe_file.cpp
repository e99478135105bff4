#include "install/safe_file.h"

#include <string.h>

#include <string>

#include "archive/archive.h"
#include "platform/hostio.h"
#include "platform/sysio.h"

namespace install {

namespace {

// Beside the file, new and of a name of its own: two programs saving at once never share
// one, and nothing planted there is written through.
std::string temp_name(const char* name) { return hostio::reserve_unique(name); }

// A write may take fewer bytes than asked, so the rest is offered again. A count of 0 is a failure
// too; otherwise the loop would never end.
bool write_all(int h, const void* data, uint32_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        int32_t n = sys::write(h, p, size);
        if (n <= 0) return false;
        p += n;
        size -= uint32_t(n);
    }
    return true;
}

// For a file that was written and closed elsewhere, as by packed_file_write: it is opened again
// just to be flushed.
bool flush_file(const char* name) {
    int h = sys::open_update(name);
    if (h < 0) return false;
    bool ok = sys::flush(h) == 0;
    if (sys::close(h) != 0) ok = false;
    return ok;
}

bool same_content(const char* name, const void* data, uint32_t size) {
    int h = sys::open_read(name);
    if (h < 0) return false;
    uint8_t buf[4096];
    const uint8_t* want = static_cast<const uint8_t*>(data);
    uint32_t at = 0;
    bool ok = true;
    for (;;) {
        int32_t n = sys::read(h, buf, sizeof buf);
        if (n < 0) ok = false;
        if (n <= 0) break;
        // The length test comes first, so memcmp never reads past the expected data when the file
        // is too long. A file that is too short is caught by at == size at the end.
        if (at + uint32_t(n) > size || memcmp(buf, want + at, size_t(n)) != 0) {
            ok = false;
            break;
        }
        at += uint32_t(n);
    }
    sys::close(h);
    return ok && at == size;
}

}  // namespace

int replace_file(const char* name, const void* data, uint32_t size) {
    const std::string temp = temp_name(name);
    if (temp.empty()) return 1;
    int h = sys::create(temp.c_str());
    if (h < 0) {
        sys::remove(temp.c_str());
        return 1;
    }
    bool ok = write_all(h, data, size) && sys::flush(h) == 0;
    if (sys::close(h) != 0) ok = false;
    if (!ok) {
        sys::remove(temp.c_str());
        return 1;
    }
    if (!same_content(temp.c_str(), data, size)) {
        sys::remove(temp.c_str());
        return 2;
    }
    if (sys::rename_over(temp.c_str(), name) != 0) {
        sys::remove(temp.c_str());
        return 1;
    }
    return 0;
}

int replace_packed_file(const char* name, const void* data, int32_t length) {
    const std::string temp = temp_name(name);
    if (temp.empty()) return 1;
    int r = packed_file_write(temp.c_str(), data, length);
    if (r != 0) {
        sys::remove(temp.c_str());
        return r;
    }
    if (!flush_file(temp.c_str())) {
        sys::remove(temp.c_str());
        return 1;
    }
    uint8_t* back = nullptr;
    int32_t backLength = 0;
    r = packed_file_read(temp.c_str(), &back, &backLength);
    const bool same = r == 0 && backLength == length && (length == 0 || memcmp(back, data, size_t(length)) == 0);
    sys::release(back);
    if (!same) {
        sys::remove(temp.c_str());
        return r == 3 ? 3 : 2;
    }
    if (sys::rename_over(temp.c_str(), name) != 0) {
        sys::remove(temp.c_str());
        return 1;
    }
    return 0;
}

int32_t read_file_head(const char* name, void* data, uint32_t size) {
    int h = sys::open_read(name);
    if (h < 0) return -1;
    uint8_t* p = static_cast<uint8_t*>(data);
    uint32_t got = 0;
    while (got < size) {
        int32_t n = sys::read(h, p + got, size - got);
        if (n < 0) {
            sys::close(h);
            return -1;
        }
        // End of file before `size` bytes is no error: the shorter count is returned.
        if (n == 0) break;
        got += uint32_t(n);
    }
    sys::close(h);
    return int32_t(got);
}

}  // namespace install
