#pragma once
// Archives (".arh": a 12-byte header, 32-byte directory entries, then the members' bytes)
// and packed files (one buffer in a method-2 stream behind a 6-byte header).
// Shared with the 16-bit launcher: only <stdint.h>/<stddef.h>; files and memory through
// platform/sysio.h. Failures are results: see each function.
#include <stddef.h>
#include <stdint.h>

#include "archive/codec.h"
#include "platform/bytes.h"
#include "platform/sysio.h"

// The file's records, little-endian, read and written whole.
struct ArchiveHeaderRecord {
    bytes::Le32 words[3];  // reserved, member count, reserved
};
struct ArchiveEntryRecord {
    char name[16];  // zero-filled; a name of 16 characters fills it
    bytes::Le32 offset;
    bytes::Le32 packed;
    bytes::Le32 unpacked;
    bytes::Le32 method;
};
struct PackedFileHeader {
    uint8_t magic[2];  // kPackedMagic
    bytes::Le32 length;  // unpacked bytes
};
static_assert(sizeof(ArchiveHeaderRecord) == 12 && alignof(ArchiveHeaderRecord) == 1, "archive header");
static_assert(sizeof(ArchiveEntryRecord) == 32 && alignof(ArchiveEntryRecord) == 1 &&
                  offsetof(ArchiveEntryRecord, offset) == 16 && offsetof(ArchiveEntryRecord, method) == 28,
              "archive entry");
static_assert(sizeof(PackedFileHeader) == 6 && offsetof(PackedFileHeader, length) == 2, "packed file header");
constexpr uint8_t kPackedMagic[2] = {0x55, 0xAA};

constexpr int32_t kArchiveHeader = sizeof(ArchiveHeaderRecord);
constexpr int32_t kArchiveEntry = sizeof(ArchiveEntryRecord);
constexpr int kArchiveNameMax = 15;

struct ArchiveEntry {
    char name[16];  // zero-terminated, zero-filled
    int32_t offset;
    int32_t packed;
    int32_t unpacked;
    int32_t method;  // 0 stored, 1 LZSS, 2 LZARI
};

constexpr uint8_t kArchiveHeaderChanged = 1;
constexpr uint8_t kArchiveInMemory = 2;

struct Archive {
    int32_t header[3];  // reserved, member count, reserved
    ArchiveEntry current;
    uint8_t flags;
    int stream;
    uint8_t* image;
    int32_t image_size;
    int32_t image_pos;
    int32_t file_size;  // what the member checks measure against
};

Archive* archive_open(const char* name);
// The same, for reading and writing, so that members can be added to an existing archive.
Archive* archive_open_update(const char* name);
Archive* archive_create(const char* name);
int archive_close(Archive* a);
// 0 or -1; origin 0 start, 1 current, 2 end.
int32_t archive_seek(Archive* a, int32_t position, int origin);
int32_t archive_read(Archive* a, void* dst, int32_t count);
// Unpacked size of entry `index`; 0 when the index is out of range; -1 when the entry
// can't be read or is damaged (its bytes lie outside the file, or its sizes can't be).
int32_t archive_entry_at(Archive* a, int32_t index);
// Unpacked size of the first member called `name` (case matters); -1 when there is none.
int32_t archive_find(Archive* a, const char* name);
int archive_load(Archive* a);
// Unpacks the current member; at most min(limit, unpacked) bytes (limit 0: unpacked).
int archive_extract(Archive* a, void* dst, int32_t limit);
int archive_add(Archive* a, const char* name, const void* data, int32_t length, int method);

int packed_file_write(const char* name, const void* data, int32_t length);
int packed_file_read(const char* name, uint8_t** data, int32_t* length);

namespace archive_detail {
// Checks the current member, puts the file position at its stored bytes and gives the
// number of bytes to deliver; 0 or the result archive_extract gives.
int begin(Archive* a, int32_t limit, uint32_t* out_size);

// The member's stored bytes, read from the archive a block at a time, so that a member
// of any size passes through a small buffer (the launcher's heap holds far less than an
// image). get() gives -1 after the last one; `failed` tells a read error from the end.
struct MemberSource {
    Archive* archive;
    uint32_t left;  // stored bytes not yet read from the file
    uint16_t pos = 0, fill = 0;
    bool failed = false;
    uint8_t buf[512];
    MemberSource(Archive* a, uint32_t stored) : archive(a), left(stored) {}
    bool refill();
    int get() {
        if (pos == fill && !refill()) return -1;
        return buf[pos++];
    }
};
}  // namespace archive_detail

// archive_extract into any sink (the launcher's writes far memory). The sink's put()
// refuses bytes beyond what it can hold.
template <class Sink>
int archive_extract_into(Archive* a, Sink& out, int32_t limit) {
    uint32_t size = 0;
    int r = archive_detail::begin(a, limit, &size);
    if (r != 0) return r;
    struct Bounded {
        Sink& sink;
        uint32_t left;
        bool put(uint8_t b) {
            if (left == 0 || !sink.put(b)) return false;
            --left;
            return true;
        }
    } bounded{out, size};
    archive_detail::MemberSource in(a, uint32_t(a->current.packed));
    if (a->current.method == 0) {
        for (int c; (c = in.get()) >= 0;)
            if (!bounded.put(uint8_t(c))) break;
        return in.failed ? -1 : 0;
    }
    codec::DecodeWork* work = static_cast<codec::DecodeWork*>(sys::alloc(sizeof(codec::DecodeWork)));
    if (!work) return 3;
    if (a->current.method == 1)
        codec::lzss_decode_stream(in, bounded, *work);
    else
        codec::lzari_decode_stream(in, bounded, *work);
    sys::release(work);
    return in.failed ? -1 : 0;
}
