/*
 * Gives each archive test a directory of its own and the means to fill and compare files in it.
 * The data generators repeat their bytes for equal arguments, so a test can make its expected
 * content again.
 */
#pragma once
// Scratch directories and whole-file helpers for the archive tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace arh_test {

using Bytes = std::vector<uint8_t>;

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/arh_test.XXXXXX";
        // mkdtemp writes the final name into tmpl, so it must be a writable array and is copied
        // only afterwards.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

inline void write_bytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

inline Bytes text_bytes(size_t n) {
    static const char words[] = "boot sector partition table track install the of a ";
    Bytes b(n);
    // Steps 7 characters at a time and slips one more every 13 bytes: i = 12 reads index 33, i =
    // 13 reads 41. The modulus leaves out the terminator.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(words[(i * 7 + i / 13) % (sizeof words - 1)]);
    return b;
}

// Stores the low byte first: 0x01020304 becomes 04 03 02 01. The buffer must already reach at + 4.
inline void put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

}  // namespace arh_test
