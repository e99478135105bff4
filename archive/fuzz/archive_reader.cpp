// An archive file of any content: open, walk the directory, find and extract members,
// on the file and in memory.
#include <cstdint>
#include <cstdlib>

#include "archive/archive.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

// Extracts up to 64 members by position, then one more by name. The count comes from the file's
// own header, so the loop has its own stop.
void walk(Archive* a, int32_t limit) {
    int32_t n = a->header[1];
    for (int32_t i = 0; i < n && i < 64; ++i) {
        int32_t size = archive_entry_at(a, i);
        if (size < 0) continue;
        // The cap bounds the buffer whatever size the entry claims; the extra byte avoids
        // malloc(0) for an empty member.
        int32_t want = size < limit ? size : limit;
        uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(want) + 1));
        archive_extract(a, out, want);
        std::free(out);
    }
    char name[16];
    for (int k = 0; k < 16; ++k) name[k] = a->current.name[k];
    // The 16 name bytes may hold no terminator, so the last one gives way to it.
    name[15] = 0;
    int32_t size = archive_find(a, name);
    if (size >= 0) {
        int32_t want = size < limit ? size : limit;
        uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(want) + 1));
        if (want > 0) archive_extract(a, out, want);
        std::free(out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_scratch(data, size);
    Archive* a = archive_open(fuzz::scratch_path().c_str());
    // Any content has to open, even an empty file.
    if (!a) std::abort();
    walk(a, 1 << 16);
    if (archive_load(a) == 0) walk(a, 1 << 12);
    archive_close(a);
    return 0;
}
