/*
 * Gives a fuzz target one file per process and replaces its content on each call, so code that
 * takes a path can be fed from memory.
 */
#pragma once
// A scratch file that the file-reading fuzz targets rewrite with each input.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

inline const std::string& scratch_path() {
    static std::string path = [] {
        char tmpl[] = "/tmp/arh_fuzz.XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        // Static, so the captureless exit handler can name it; built before the handler is
        // registered, it outlives the handler's run.
        static std::string dir = tmpl;
        std::atexit([] {
            ::unlink((dir + "/input").c_str());
            ::rmdir(dir.c_str());
        });
        return dir + "/input";
    }();
    return path;
}

inline void write_scratch(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(scratch_path().c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace fuzz
