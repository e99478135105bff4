// A kept partition save read back from its file: the program directory is the user's, so
// a damaged or hostile file must be turned down, never read beyond its end.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "partitions/undo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    partitions::UndoSave save;
    // The key of the seed file; any other key must fail the same way.
    if (!partitions::parse_undo_file(bytes, "0123456789abcdef", &save)) return 0;
    for (const partitions::UndoRecord& r : save.records)
        if (r.count < 1 || r.count > 2 || r.before.size() != 512 * r.count || r.after.size() != 512 * r.count)
            __builtin_trap();
    return 0;
}
