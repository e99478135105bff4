/*
 * Opens, creates and extends archives through one handle, and writes or reads packed files that
 * hold a single buffer. A directory lookup leaves the entry it read in `current`, and extraction
 * works on that entry, so archive_find or archive_entry_at comes before archive_extract. Seeks and
 * reads go to the stream until archive_load has put the file in memory, and to the image from then
 * on. archive_add moves the members' bytes to make room for one more directory entry, but the new
 * member count stays in the handle until archive_close writes the header.
 */
#include "archive/archive.h"

#include "platform/sysio.h"

namespace {

// The origins archive_seek accepts; in stream mode they go on to sys::seek unchanged.
constexpr int kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2;

// Most a stream of each method can expand to, per stored byte, with room to spare: a
// method-1 group of 17 bytes yields at most 144; a method-2 match costs at least 9 bits.
constexpr uint32_t kLzssRatio = 9;
constexpr uint32_t kLzariRatio = 128;
// Counted in the checks as 4096 / 128 = 32 extra stored bytes, so that a very short stream may
// still expand a good deal. Both checks divide the unpacked size instead of multiplying the stored
// one, which keeps them within 32 bits.
constexpr uint32_t kLzariSlack = 4096;
// What a member's compressed form may grow beyond the member before it is stored instead.
constexpr uint32_t kAddMargin = 8192;

// Byte loops stand in for memset and memcpy, which would need a header beyond the two that code
// shared with the launcher may include.
void zero(void* p, uint32_t n) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (uint32_t i = 0; i < n; ++i) b[i] = 0;
}

void copy(void* d, const void* s, uint32_t n) {
    uint8_t* to = static_cast<uint8_t*>(d);
    const uint8_t* from = static_cast<const uint8_t*>(s);
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
}

// A field above 0x7FFFFFFF turns negative in the casts; entry_sound refuses that for offset and
// sizes, and begin for the method.
void entry_from(ArchiveEntry& e, const ArchiveEntryRecord& r) {
    copy(e.name, r.name, 16);
    e.name[15] = 0;  // a name that fills the field is cut rather than run past it
    e.offset = int32_t(r.offset.get());
    e.packed = int32_t(r.packed.get());
    e.unpacked = int32_t(r.unpacked.get());
    e.method = int32_t(r.method.get());
}

// Copies the whole name field, so the bytes after the name's end must already be zero; archive_add
// clears its entry first.
void entry_to(ArchiveEntryRecord& r, const ArchiveEntry& e) {
    copy(r.name, e.name, 16);
    r.offset.set(uint32_t(e.offset));
    r.packed.set(uint32_t(e.packed));
    r.unpacked.set(uint32_t(e.unpacked));
    r.method.set(uint32_t(e.method));
}

// Whether an entry can describe a member of this file: its bytes inside the file, and an
// unpacked size its method can reach from them. Callers allocate the unpacked size.
bool entry_sound(const Archive* a, const ArchiveEntry& e) {
    if (e.offset < 0 || e.packed < 0 || e.unpacked < 0) return false;
    // Subtracting avoids offset + packed, which could overflow. With a file of 1000 bytes and an
    // offset of 900, a packed size of 200 is refused because only 100 bytes remain.
    if (e.offset > a->file_size || e.packed > a->file_size - e.offset) return false;
    uint32_t packed = uint32_t(e.packed), unpacked = uint32_t(e.unpacked);
    switch (e.method) {
        // A stored member may declare fewer bytes than it occupies; extraction stops at the
        // declared size.
        case 0: return unpacked <= packed;
        // 100 stored bytes allow up to 908 unpacked ones, since 908 / 9 is still 100.
        case 1: return unpacked / kLzssRatio <= packed;
        // 10 stored bytes allow unpacked / 128 up to 42, that is 5503 bytes.
        case 2: return unpacked / kLzariRatio <= packed + kLzariSlack / kLzariRatio;
        default: return true;  // extraction refuses it with -2
    }
}

// Puts the position back where it was, which open_with and packed_file_read rely on when they read
// the header next.
int32_t stream_size(int h) {
    int32_t here = sys::seek(h, 0, kSeekCur);
    int32_t end = sys::seek(h, 0, kSeekEnd);
    if (here < 0 || end < 0 || sys::seek(h, here, kSeekSet) < 0) return -1;
    return end;
}

// Takes over the stream: when there is no memory it closes it, so callers just return.
Archive* new_handle(int h) {
    Archive* a = static_cast<Archive*>(sys::alloc(sizeof(Archive)));
    if (!a) {
        sys::close(h);
        return nullptr;
    }
    // Cleared flags mean that reads use the stream and that archive_close leaves the header alone.
    zero(a, sizeof(Archive));
    a->stream = h;
    return a;
}

// Accepts whatever file it is given: the header's count is taken as it stands, and the lookups
// check entries one at a time.
Archive* open_with(int h) {
    if (h < 0) return nullptr;
    Archive* a = new_handle(h);
    if (!a) return nullptr;
    int32_t size = stream_size(h);
    // With a size of 0, entry_sound refuses entries that have stored bytes or a nonzero offset.
    a->file_size = size < 0 ? 0 : size;
    // Missing header bytes of a short file count as zero.
    ArchiveHeaderRecord head;
    zero(&head, sizeof head);
    sys::read(h, &head, sizeof head);
    for (int i = 0; i < 3; ++i) a->header[i] = int32_t(head.words[i].get());
    return a;
}

// Asking for nothing succeeds without a call, as happens with an empty directory or member area; a
// short transfer counts as failure.
bool read_all(int h, void* dst, uint32_t n) {
    return n == 0 || sys::read(h, dst, n) == int32_t(n);
}

bool write_all(int h, const void* src, uint32_t n) {
    return n == 0 || sys::write(h, src, n) == int32_t(n);
}

}  // namespace

Archive* archive_open(const char* name) { return open_with(sys::open_read(name)); }

Archive* archive_open_update(const char* name) { return open_with(sys::open_update(name)); }

// On failure the file may already exist, and removing it is left to the caller.
Archive* archive_create(const char* name) {
    int h = sys::create(name);
    if (h < 0) return nullptr;
    sys::close(h);
    // Opened again for update because archive_add reads the directory and the members back through
    // this stream before rewriting them.
    h = sys::open_update(name);
    if (h < 0) return nullptr;
    ArchiveHeaderRecord head;
    zero(&head, sizeof head);
    if (!write_all(h, &head, sizeof head)) {
        sys::close(h);
        return nullptr;
    }
    Archive* a = new_handle(h);
    // The handle's zeroed header words match what was just written, so only the size has to be
    // set.
    if (a) a->file_size = kArchiveHeader;
    return a;
}

// Frees the handle even when it returns -1, so it must not be used again after either result.
int archive_close(Archive* a) {
    if (!a) return 0;
    int result = 0;
    // Set by archive_add; without this write the file would keep its old member count and the
    // added entry would not be found.
    if (a->flags & kArchiveHeaderChanged) {
        ArchiveHeaderRecord head;
        for (int i = 0; i < 3; ++i) head.words[i].set(uint32_t(a->header[i]));
        if (sys::seek(a->stream, 0, kSeekSet) != 0 || !write_all(a->stream, &head, sizeof head))
            result = -1;
    }
    sys::release(a->image);
    // A failed close counts as a failed archive, since some writes may only fail at that point.
    if (sys::close(a->stream) != 0) result = -1;
    sys::release(a);
    return result;
}

int32_t archive_seek(Archive* a, int32_t position, int origin) {
    if (!a) return -1;
    if (!(a->flags & kArchiveInMemory)) {
        if (origin < 0 || origin > 2) return -1;
        // Gives 0 rather than the position reached, so that both modes answer alike.
        return sys::seek(a->stream, position, origin) < 0 ? -1 : 0;
    }
    // The sum is made in 64 bits because position plus image_pos or image_size can pass the
    // int32_t range.
    int64_t target = position;
    if (origin == kSeekCur) target += a->image_pos;
    else if (origin == kSeekEnd) target += a->image_size;
    else if (origin != kSeekSet) return -1;
    // In memory the end itself is out of range: in an image of 100 bytes, 99 is the last position
    // accepted.
    if (target < 0 || target >= a->image_size) return -1;
    a->image_pos = int32_t(target);
    return 0;
}

// Errors and the end of the data both give 0, and a short count is possible, so callers compare
// the result with the count they asked for.
int32_t archive_read(Archive* a, void* dst, int32_t count) {
    if (!a || !dst || count <= 0) return 0;
    if (!(a->flags & kArchiveInMemory)) {
        int32_t n = sys::read(a->stream, dst, uint32_t(count));
        return n < 0 ? 0 : n;
    }
    int32_t left = a->image_size - a->image_pos;
    // With 4 bytes left in the image, a request for 32 delivers 4.
    int32_t n = count < left ? count : left;
    if (n <= 0) return 0;
    copy(dst, a->image + a->image_pos, uint32_t(n));
    a->image_pos += n;
    return n;
}

int32_t archive_entry_at(Archive* a, int32_t index) {
    // The 0 given here is also the size of an empty member; a caller that must tell them apart
    // checks the index itself.
    if (!a || index < 0 || index >= a->header[1]) return 0;
    // Keeps the position below from overflowing: the highest index let through, 67108862, has its
    // entry at 2147483596 to 2147483628, within int32_t.
    if (index > (0x7FFFFFFF - kArchiveHeader) / kArchiveEntry - 1) return -1;
    if (archive_seek(a, kArchiveHeader + kArchiveEntry * index, kSeekSet) != 0) return -1;
    ArchiveEntryRecord raw;
    if (archive_read(a, &raw, kArchiveEntry) != kArchiveEntry) return -1;
    // `current` is overwritten before the check, so after -1 it may hold the damaged entry.
    entry_from(a->current, raw);
    return entry_sound(a, a->current) ? a->current.unpacked : -1;
}

// Seeks once and then reads on entry by entry, which leaves the match in `current` for
// archive_extract.
int32_t archive_find(Archive* a, const char* name) {
    if (!a || !name) return -1;
    if (archive_seek(a, kArchiveHeader, kSeekSet) != 0) return -1;
    for (int32_t i = 0; i < a->header[1]; ++i) {
        ArchiveEntryRecord raw;
        if (archive_read(a, &raw, kArchiveEntry) != kArchiveEntry) return -1;
        entry_from(a->current, raw);
        int k = 0;
        while (k < 16 && a->current.name[k] == name[k] && name[k]) ++k;
        // The loop stops at the first difference or at the end of `name`, so this holds only when
        // both names end together: "AB" against "ABC" stops at 2, where 0 and 'C' differ. The
        // first match decides, and a damaged one gives -1 even if a later member has the same
        // name.
        if (k < 16 && a->current.name[k] == name[k])
            return entry_sound(a, a->current) ? a->current.unpacked : -1;
    }
    return -1;
}

// Gives 0 when loaded, 1 for a null handle or one already in memory, 2 without memory and 3 when
// the file can't be read. The stream stays open until archive_close.
int archive_load(Archive* a) {
    if (!a || (a->flags & kArchiveInMemory)) return 1;
    int32_t size = sys::seek(a->stream, 0, kSeekEnd);
    if (size < 0 || size > 0x7FFFFFFF - 4) return 3;
    uint8_t* image = static_cast<uint8_t*>(sys::alloc(uint32_t(size) + 4));
    if (!image) return 2;
    if (sys::seek(a->stream, 0, kSeekSet) != 0 || !read_all(a->stream, image, uint32_t(size))) {
        sys::release(image);
        return 3;
    }
    // These four zero bytes aren't counted in image_size, so archive_read doesn't hand them out.
    zero(image + size, 4);
    a->image = image;
    a->image_size = size;
    a->image_pos = 0;
    a->file_size = size;
    // From here on seeks and reads use the image, and archive_add refuses the handle.
    a->flags |= kArchiveInMemory;
    return 0;
}

namespace archive_detail {

// MemberSource reads on from the position set here, so nothing may move it until the extraction
// ends.
int begin(Archive* a, int32_t limit, uint32_t* out_size) {
    *out_size = 0;
    if (!a || limit < 0) return -1;
    const ArchiveEntry& e = a->current;
    if (!entry_sound(a, e)) return -1;
    if (archive_seek(a, e.offset, kSeekSet) != 0) return -1;
    // Callers that want an empty member handle it without extracting, as the command line does.
    if (e.packed == 0) return -1;  // a read of nothing
    // entry_sound lets unknown methods pass so that they end here with a result of their own.
    if (e.method < 0 || e.method > 2) return -2;
    *out_size = uint32_t(limit == 0 || limit > e.unpacked ? e.unpacked : limit);
#ifdef VS_LAUNCHER
    // The launcher delivers one segment at most.
    if (*out_size > 0xFFFFu) *out_size = 0xFFFFu;
#endif
    return 0;
}

bool MemberSource::refill() {
    if (left == 0 || failed) return false;
    // A member of 1300 stored bytes arrives as blocks of 512, 512 and 276.
    uint32_t want = left < sizeof buf ? left : uint32_t(sizeof buf);
    int32_t got = archive_read(archive, buf, int32_t(want));
    if (got != int32_t(want)) {
        // The entry was checked against the file's size: a short read is an error.
        failed = true;
        return false;
    }
    left -= want;
    pos = 0;
    fill = uint16_t(want);
    return true;
}

}  // namespace archive_detail

int archive_extract(Archive* a, void* dst, int32_t limit) {
    if (!dst) return -1;
    // The writer gets the largest 32-bit capacity, so the count from begin is what bounds the
    // output; `dst` must have room for that many bytes.
    codec::MemWriter out{static_cast<uint8_t*>(dst), 0xFFFFFFFFu, 0};
    return archive_extract_into(a, out, limit);
}

// Gives 0, -1 for arguments it can't take, -2 when the file can't be read or written, and -3 for
// lack of memory or a size past 31 bits. The file is not written to until the compressed data, the
// directory and the old members are all in memory.
int archive_add(Archive* a, const char* name, const void* data, int32_t length, int method) {
    if (!a || (a->flags & kArchiveInMemory)) return -1;
    if (!name || length < 0 || (length > 0 && !data)) return -1;
    uint32_t name_len = 0;
    while (name[name_len]) ++name_len;
    if (name_len > uint32_t(kArchiveNameMax)) return -1;

    int32_t end = sys::seek(a->stream, 0, kSeekEnd);
    if (end < 0) return -2;
    int32_t n = a->header[1];
    int64_t dir_end = int64_t(kArchiveHeader) + int64_t(kArchiveEntry) * n;
    // A count that doesn't fit the file: the directory can't be rewritten safely.
    if (n < 0 || dir_end > end) return -2;
    // The members' bytes, which must move up by one entry. With 2 members in a file of 1000 bytes
    // the directory ends at 76, so the area is 924 bytes.
    uint32_t area = uint32_t(end - int32_t(dir_end));
    if (uint32_t(length) > 0x7FFFFFFFu - kAddMargin) return -3;
    uint32_t out_cap = uint32_t(length) + kAddMargin;

    uint8_t* area_copy = static_cast<uint8_t*>(sys::alloc(area + 10));
    uint8_t* out = static_cast<uint8_t*>(sys::alloc(out_cap));
    uint8_t* dir = static_cast<uint8_t*>(sys::alloc(uint32_t(dir_end) + kArchiveEntry));
    int result = 0;
    int32_t produced = 0;
    int stored_method = method;
    if (!area_copy || !out || !dir) result = -3;

    if (result == 0) {
        const uint8_t* src = static_cast<const uint8_t*>(data);
        // The compressor gives up as soon as its stream runs more than the buffer's margin
        // ahead of the input, rather than once the buffer is full.
        if (method == 1) produced = lzss_encode(out, src, uint32_t(length), out_cap, kAddMargin);
        else if (method == 2) produced = lzari_encode(out, src, uint32_t(length), out_cap, kAddMargin);
        else stored_method = 0;
        // The encoder's -2 is reported like a failed allocation, whereas -1 only means that the
        // member gets stored.
        if (produced == -2) {
            result = -3;
        } else if (stored_method == 0 || produced == -1) {
            // Data the compressor can't shrink into its buffer is kept as it is.
            stored_method = 0;
            if (length > 0) copy(out, src, uint32_t(length));
            produced = length;
        }
    }
    // In 64 bits, so that an archive growing past 2 GB is refused instead of wrapping.
    int64_t new_end = int64_t(end) + kArchiveEntry + produced;
    if (result == 0 && new_end > 0x7FFFFFFF) result = -3;

    if (result == 0) {
        // The records have alignment 1, so they may be laid straight over the buffer.
        ArchiveEntryRecord* entries = reinterpret_cast<ArchiveEntryRecord*>(dir + kArchiveHeader);
        if (sys::seek(a->stream, kArchiveHeader, kSeekSet) != kArchiveHeader ||
            !read_all(a->stream, entries, uint32_t(kArchiveEntry) * uint32_t(n)) ||
            sys::seek(a->stream, int32_t(dir_end), kSeekSet) != int32_t(dir_end) ||
            !read_all(a->stream, area_copy, area))
            result = -2;
        for (int32_t i = 0; result == 0 && i < n; ++i) {
            const int32_t off = int32_t(entries[i].offset.get());
            // Each member moves up by the 32 bytes the directory gains. An offset that is negative
            // or would overflow stays as it is.
            if (off >= 0 && off <= 0x7FFFFFFF - kArchiveEntry) entries[i].offset.set(uint32_t(off + kArchiveEntry));
        }
        if (result == 0) {
            ArchiveEntry e;
            zero(&e, sizeof e);
            copy(e.name, name, name_len);
            // The new data follows the moved area: in the example above, directory to 108 plus 924
            // bytes gives 1032, which is end + 32.
            e.offset = end + kArchiveEntry;
            e.method = stored_method;
            e.packed = produced;
            e.unpacked = length;
            entry_to(entries[n], e);
            // One seek serves all three writes, so their order is the file's layout: directory,
            // old members, new member.
            if (sys::seek(a->stream, kArchiveHeader, kSeekSet) != kArchiveHeader ||
                !write_all(a->stream, entries, uint32_t(kArchiveEntry) * uint32_t(n + 1)) ||
                !write_all(a->stream, area_copy, area) ||
                !write_all(a->stream, out, uint32_t(produced)))
                result = -2;
        }
        // The handle changes only once everything is written, so after a failure archive_close
        // doesn't record the new count.
        if (result == 0) {
            a->header[1] = n + 1;
            a->flags |= kArchiveHeaderChanged;
            a->file_size = int32_t(new_end);
        }
    }
    sys::release(area_copy);
    sys::release(out);
    sys::release(dir);
    return result;
}

int packed_file_write(const char* name, const void* data, int32_t length) {
    if (length < 0 || (length > 0 && !data)) return 3;
    // Room for data that doesn't shrink (noise grows by under 1 % plus a few bytes);
    // the compressor is bounded by it and the write fails with 3 beyond.
    if (uint32_t(length) > 0x70000000u) return 3;
    // 1000 bytes get a buffer of 1000 + 125 + 64 = 1189. The limit above keeps this sum within 31
    // bits.
    uint32_t cap = uint32_t(length) + uint32_t(length) / 8 + 64;
    uint8_t* out = static_cast<uint8_t*>(sys::alloc(cap));
    if (!out) return 3;
    // Compressed before the file is touched, so a failure leaves an old file as it was.
    int32_t produced = lzari_encode(out, static_cast<const uint8_t*>(data), uint32_t(length), cap);
    if (produced <= 0) {
        sys::release(out);
        return 3;
    }
    int h = sys::create(name);
    if (h < 0) {
        sys::release(out);
        return 1;
    }
    PackedFileHeader head;
    copy(head.magic, kPackedMagic, sizeof head.magic);
    head.length.set(uint32_t(length));
    bool ok = write_all(h, &head, sizeof head) && write_all(h, out, uint32_t(produced));
    if (sys::close(h) != 0) ok = false;
    sys::release(out);
    if (!ok) {
        sys::remove(name);  // a torn file would read back as wrong data
        return 1;
    }
    return 0;
}

// Gives 0, 1 when the file can't be opened, 2 when it isn't a sound packed file and 3 without
// memory. On success the caller owns *data and frees it with sys::release; on failure it finds
// null and 0.
int packed_file_read(const char* name, uint8_t** data, int32_t* length) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (!data || !length) return 1;
    int h = sys::open_read(name);
    if (h < 0) return 1;
    int result = 0;
    PackedFileHeader head;
    zero(&head, sizeof head);
    int32_t size = stream_size(h);
    int32_t stored = size - int32_t(sizeof head);
    uint32_t unpacked = 0;
    if (size < 0 || sys::read(h, &head, sizeof head) != int32_t(sizeof head) || head.magic[0] != kPackedMagic[0] ||
        head.magic[1] != kPackedMagic[1] || stored <= 0) {
        result = 2;
    } else {
        // Checked before anything is allocated: 100 stored bytes allow at most 17023 unpacked
        // ones, since 17023 / 128 is 132.
        unpacked = head.length.get();
        // A length no stream of this size can reach is damage, not a reason to allocate.
        if (unpacked > 0x7FFFFFFFu || unpacked / kLzariRatio > uint32_t(stored) + kLzariSlack / kLzariRatio)
            result = 2;
    }
    uint8_t* in = nullptr;
    uint8_t* out = nullptr;
    codec::DecodeWork* work = nullptr;
    if (result == 0) {
        in = static_cast<uint8_t*>(sys::alloc(uint32_t(stored)));
        out = static_cast<uint8_t*>(sys::alloc(unpacked));
        work = static_cast<codec::DecodeWork*>(sys::alloc(sizeof(codec::DecodeWork)));
        if (!in || !out || !work) result = 3;
    }
    if (result == 0 && !read_all(h, in, uint32_t(stored))) result = 2;
    if (result == 0) {
        // Bytes the decoder doesn't write read as zero, not as whatever the memory held before.
        zero(out, unpacked);
        lzari_decode(in, out, uint32_t(stored), unpacked, *work);
        *data = out;
        *length = int32_t(unpacked);
        // The buffer now belongs to the caller, and the release below must not free it.
        out = nullptr;
    }
    sys::release(in);
    sys::release(out);
    sys::release(work);
    sys::close(h);
    return result;
}
