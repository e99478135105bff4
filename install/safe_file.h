#pragma once
// Files the user depends on are replaced in one step: the new content goes to a
// temporary file beside the old one, is flushed and read back, and only then renamed
// over it. A kill at any moment leaves the old file or the new one, never a torn one.
// Free of the toolkit; readable as C++17.
#include <stdint.h>

namespace install {

// 0; 1 the temporary file could not be written, flushed or renamed; 2 what was read
// back differs from what was written. On failure the old file is left as it was.
int replace_file(const char* name, const void* data, uint32_t size);

// The same for a packed file (see packed_file_write): 0, or its codes 1 (cannot write)
// and 3 (no memory); 2 when the file read back does not unpack to the data.
int replace_packed_file(const char* name, const void* data, int32_t length);

// Reads up to `size` bytes from the start of a file; the count, or -1 when it cannot be
// opened or read.
int32_t read_file_head(const char* name, void* data, uint32_t size);

}  // namespace install
