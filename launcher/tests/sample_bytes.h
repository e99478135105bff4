#pragma once
// Program-like contents for the emulator tests: runs of the given words between random
// bytes (one piece in `raw_every` is a random byte), the same for the same seed.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace emu_test {

using test_support::Bytes;

inline Bytes sample_bytes(size_t n, unsigned seed, const std::vector<std::string>& words, unsigned raw_every) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        if (rng() % raw_every == 0) {
            out.push_back(uint8_t(rng()));
        } else {
            const std::string& w = words[rng() % words.size()];
            out.insert(out.end(), w.begin(), w.end());
        }
    }
    out.resize(n);
    return out;
}

}  // namespace emu_test
