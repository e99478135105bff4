#pragma once
// A scratch file that the file-reading fuzz targets rewrite with each input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/scratch.h"

namespace fuzz {

inline const std::string& scratch_path() {
    static test_support::ScratchDir dir("vs_fuzz");  // removed at exit
    static const std::string path = dir.ok() ? dir.file("input") : (std::abort(), std::string());
    return path;
}

inline void write_scratch(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(scratch_path().c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace fuzz
