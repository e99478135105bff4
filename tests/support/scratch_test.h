#pragma once
// Test support: a fixture with a scratch directory of its own per case, and the byte
// patterns the file-format tests build their inputs from.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/support/scratch.h"

namespace test_support {

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok()) << "no scratch directory"; }
    std::string path(const std::string& name) const { return scratch_.file(name); }
    const std::string& dir() const { return scratch_.path(); }

    ScratchDir scratch_{"vs_test"};
};

// Bytes that no codec can shrink, the same for the same seed.
inline Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Text-like bytes with many repeats.
inline Bytes text_bytes(size_t n) {
    static const char words[] = "boot sector partition table track install the of a ";
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(words[(i * 7 + i / 13) % (sizeof words - 1)]);
    return b;
}

// A little-endian 32-bit value at `at`.
inline void put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

}  // namespace test_support
