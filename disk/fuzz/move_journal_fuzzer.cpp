// A move journal read back from the program directory: the user's directory, so a damaged
// or hostile file must be turned down, never read beyond its end or trusted past its move.
#include <stddef.h>
#include <stdint.h>

#include "disk/move_journal.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_scratch(data, size);
    disk::MoveJournal j;
    if (disk::read_move_journal(fuzz::scratch_path(), &j) != 0) return 0;
    const uint32_t total = j.oldLast - j.oldFirst + 1;
    const size_t held = j.held.size() / 512;
    if (j.oldLast < j.oldFirst || j.done > total || j.held.size() % 512 != 0 || held > j.capacity ||
        j.capacity > j.chunk || (held && (j.heldLba < j.oldFirst || j.oldLast - j.heldLba + 1 < held)))
        __builtin_trap();
    return 0;
}
