#include "archive/codec.h"
#include "config/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string sha256_of(const std::vector<uint8_t>& data) {
    uint8_t digest[32];
    sha256(data.data(), data.size(), digest);
    char hex[65];
    sha256_hex(digest, hex);
    return hex;
}

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes encode(int method, const Bytes& in, uint32_t capacity = 0) {
    if (capacity == 0) capacity = uint32_t(in.size() * 2 + 64);
    Bytes out(capacity);
    int32_t n = method == 1 ? lzss_encode(out.data(), in.data(), uint32_t(in.size()), capacity)
                            : lzari_encode(out.data(), in.data(), uint32_t(in.size()), capacity);
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

// Decodes into a buffer with guard bytes behind `bound` and checks they stay untouched.
Bytes decode(int method, const Bytes& in, uint32_t bound) {
    Bytes out(size_t(bound) + 64, 0xA5);
    uint32_t n = method == 1 ? lzss_decode(in.data(), out.data(), uint32_t(in.size()), bound)
                             : lzari_decode(in.data(), out.data(), uint32_t(in.size()), bound);
    EXPECT_LE(n, bound);
    for (size_t i = bound; i < out.size(); ++i)
        if (out[i] != 0xA5) {
            ADD_FAILURE() << "decoder wrote past its bound at " << i;
            break;
        }
    out.resize(n);
    return out;
}

struct Fixed {
    const char* what;
    int method;
    Bytes input;
    Bytes stream;
};

// Streams worked out by hand from the format rules.
TEST(CodecFixedStreams, EncoderGivesTheseBytes) {
    const Fixed cases[] = {
        {"lzss empty", 1, {}, {}},
        {"lzss abc: three literals", 1, bytes("abc"), {0x07, 'a', 'b', 'c'}},
        // 'a', then a match of three at ring position 4078 (0xFEE) overlapping itself.
        {"lzss aaaa", 1, bytes("aaaa"), {0x01, 'a', 0xEE, 0xF0}},
        {"lzari empty", 2, {}, {0, 0, 0, 0}},
        // One literal coded under the fresh model, then the closing bits.
        {"lzari a", 2, bytes("a"), {0, 0, 0, 1, 0xB0, 0x40}},
    };
    for (const Fixed& c : cases) {
        EXPECT_EQ(encode(c.method, c.input), c.stream) << c.what;
        EXPECT_EQ(decode(c.method, c.stream, uint32_t(c.input.size())), c.input) << c.what;
    }
}

TEST(CodecFixedStreams, DecoderReadsThese) {
    struct Case {
        const char* what;
        int method;
        Bytes stream;
        uint32_t bound;
        Bytes expect;
    };
    const Case cases[] = {
        {"lzss empty input", 1, {}, 100, {}},
        {"lzss match at ring position 0, length 3: three spaces", 1, {0x00, 0x00, 0x00}, 100,
         bytes("   ")},
        {"lzss flag byte only", 1, {0xFF}, 100, {}},
        {"lzss ends inside a match", 1, {0x00, 0x00}, 100, {}},
        {"lzss ends after the first of two literals", 1, {0x03, 'x'}, 100, bytes("x")},
        // Positions behind the initial spaces hold zeros until written.
        {"lzss match from 4078 before anything was written", 1, {0x00, 0xEE, 0xF0}, 100,
         Bytes(3, 0)},
        {"lzss longest match is 18", 1, {0x00, 0x00, 0x0F}, 100, Bytes(18, ' ')},
        {"lzss bound cuts a match", 1, {0x00, 0x00, 0x0F}, 5, Bytes(5, ' ')},
        {"lzari size 0", 2, {0, 0, 0, 0, 0xFF, 0xFF}, 100, {}},
        {"lzari header cut short", 2, {0, 0}, 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.method, c.stream, c.bound), c.expect) << c.what;
}

TEST(CodecFixedStreams, LzariSizeIsMostSignificantByteFirst) {
    // 0x00 0x01 0x11 0x70 is 70000; the code behind it runs out at once and reads as 1-bits.
    Bytes stream = {0x00, 0x01, 0x11, 0x70};
    Bytes out = decode(2, stream, 70000);
    EXPECT_EQ(out.size(), 70000u);
    // With room to spare it still stops near the size (a last match may run over).
    Bytes roomy = decode(2, stream, 200000);
    EXPECT_GE(roomy.size(), 70000u);
    EXPECT_LT(roomy.size(), 70000u + 60u);
    EXPECT_EQ(encode(2, Bytes(70000, 'q'))[1], 0x01);
}

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

Bytes text_like(size_t n, uint32_t seed) {
    static const char* words[] = {"partition ", "sector ", "boot ", "track ", "the ", "of ",
                                  "FAT32 ",     "disk\n",  "0x1F ", "varek ", "a ",  "install "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 12];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

// Repeats of one block at a given distance: the matches reach exactly back to the edge
// of the window, or just past it.
Bytes repeat_at(size_t distance, size_t n) {
    Bytes b = random_bytes(distance, 7);
    while (b.size() < n) b.push_back(b[b.size() - distance]);
    return b;
}

Bytes runs(std::initializer_list<std::pair<uint8_t, size_t>> parts) {
    Bytes b;
    for (auto [v, n] : parts) b.insert(b.end(), n, v);
    return b;
}

struct RoundTrip {
    const char* what;
    Bytes data;
};

std::vector<RoundTrip> round_trip_cases() {
    Bytes mixed = text_like(150000, 3);
    Bytes bin = random_bytes(40000, 4);
    mixed.insert(mixed.end(), bin.begin(), bin.end());
    Bytes zeros_text = runs({{0, 5000}});
    Bytes t = text_like(5000, 5);
    zeros_text.insert(zeros_text.end(), t.begin(), t.end());
    Bytes all_values;
    for (int k = 0; k < 40; ++k)
        for (int v = 0; v < 256; ++v) all_values.push_back(uint8_t(v * (k + 1)));
    return {
        {"one byte", {0x42}},
        {"two bytes", {0x20, 0x20}},
        {"three spaces (they match the initial window)", bytes("   ")},
        {"run of one byte", runs({{'x', 100000}})},
        {"run of spaces", runs({{' ', 9000}})},
        {"runs around both match limits",
         runs({{1, 17}, {2, 18}, {3, 19}, {4, 36}, {5, 59}, {6, 60}, {7, 61}, {8, 120}, {9, 121}})},
        {"incompressible", random_bytes(30000, 1)},
        {"text", text_like(20000, 2)},
        {"repeats at distance 4095", repeat_at(4095, 20000)},
        {"repeats at distance 4096", repeat_at(4096, 20000)},
        {"repeats at distance 4097", repeat_at(4097, 20000)},
        {"text then random (window wraps many times)", mixed},
        {"zeros then text", zeros_text},
        {"byte patterns", all_values},
    };
}

TEST(CodecRoundTrip, BothMethodsGiveBackTheirInput) {
    for (const RoundTrip& c : round_trip_cases()) {
        for (int method : {1, 2}) {
            Bytes packed = encode(method, c.data);
            EXPECT_EQ(decode(method, packed, uint32_t(c.data.size())), c.data)
                << c.what << ", method " << method;
        }
    }
}

TEST(CodecRoundTrip, CompressesWhatRepeats) {
    Bytes run = runs({{'x', 100000}});
    EXPECT_LT(encode(1, run).size(), 100000u / 8);
    EXPECT_LT(encode(2, run).size(), 100000u / 40);
    Bytes text = text_like(50000, 9);
    EXPECT_LT(encode(2, text).size(), encode(1, text).size());
}

TEST(CodecRoundTrip, SameInputSameStreamEveryCall) {
    Bytes a = text_like(9000, 11), b = random_bytes(5000, 12);
    for (int method : {1, 2}) {
        Bytes first = encode(method, a);
        encode(method, b);  // leaves other state behind
        EXPECT_EQ(encode(method, a), first) << "method " << method;
    }
}

TEST(CodecBounds, DecoderStopsExactlyAtTheBound) {
    Bytes data = text_like(30000, 13);
    for (int method : {1, 2}) {
        Bytes packed = encode(method, data);
        for (uint32_t bound : {0u, 1u, 17u, 4096u, 29999u}) {
            Bytes out = decode(method, packed, bound);
            EXPECT_EQ(out, Bytes(data.begin(), data.begin() + bound))
                << "method " << method << ", bound " << bound;
        }
    }
}

TEST(CodecBounds, EncoderReportsWhenTheStreamWouldNotFit) {
    Bytes data = random_bytes(9000, 14);
    for (int method : {1, 2}) {
        int32_t full = int32_t(encode(method, data).size());
        for (uint32_t cap : {0u, 3u, 4u, uint32_t(full / 2), uint32_t(full - 1)}) {
            Bytes out(cap + 32, 0x5A);
            int32_t n = method == 1 ? lzss_encode(out.data(), data.data(), 9000, cap)
                                    : lzari_encode(out.data(), data.data(), 9000, cap);
            EXPECT_EQ(n, -1) << "method " << method << ", capacity " << cap;
            for (size_t i = cap; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0x5A) << "wrote past capacity " << cap;
        }
        Bytes exact(size_t(full) + 1);
        int32_t n = method == 1 ? lzss_encode(exact.data(), data.data(), 9000, uint32_t(full))
                                : lzari_encode(exact.data(), data.data(), 9000, uint32_t(full));
        EXPECT_EQ(n, full) << "method " << method << " at exactly its size";
    }
    // The method-1 worst case is all literals.
    EXPECT_LE(encode(1, data).size(), codec::lzss_bound(9000));
}

TEST(CodecDamage, TruncatedStreamsDecodeAPrefixOrFillUp) {
    Bytes data = text_like(20000, 15);
    Bytes s1 = encode(1, data);
    Bytes cut1(s1.begin(), s1.begin() + s1.size() / 2);
    Bytes out1 = decode(1, cut1, 20000);
    EXPECT_LT(out1.size(), 20000u);
    EXPECT_EQ(out1, Bytes(data.begin(), data.begin() + out1.size()));

    // Method 2 goes on with 1-bits until the size is reached.
    Bytes s2 = encode(2, data);
    Bytes cut2(s2.begin(), s2.begin() + s2.size() / 2);
    EXPECT_EQ(decode(2, cut2, 20000).size(), 20000u);
}

// The streams of a few kilobytes, pinned by their SHA-256: the choice between equally long
// matches, the model's updates and the coder's bits all show in them. They were produced
// by the encoder as it stands and are the format other programs read.
TEST(CodecPinned, StreamsOfSomeKilobytes) {
    ASSERT_EQ(sha256_of(bytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    struct Case {
        const char* what;
        int method;
        Bytes input;
        size_t size;
        const char* sha;
    };
    const Case cases[] = {
        {"text, method 1", 1, text_like(4000, 21), 845, "1be4c693a6ba10521362fddbdf44dec54c7b8b275eed8ff9fe47b4a5c3bb1e4b"},
        {"text, method 2", 2, text_like(4000, 21), 830, "6238117c5e60267fb17c97a993272e3b80e8b021923ac9e1db124857b5346c20"},
        // A block repeated every 64 bytes: each match has equally long rivals farther back.
        {"repetitive, method 1", 1, repeat_at(64, 5000), 657, "2d926baff3008d9a159d97cd5194faa524009db6015fd283c2d00ac6442adf4c"},
        {"repetitive, method 2", 2, repeat_at(64, 5000), 210, "c1fbc9469bb37c3b6da2e430f920abbbbfd8863a0f000700eaf3090735676012"},
        {"random, method 1", 1, random_bytes(4096, 23), 4607, "a585ab62fd80af8a12e937aaa1da52de35e0e56c1afefb30f153587f081b239f"},
        {"random, method 2", 2, random_bytes(4096, 23), 4175, "5e6d1b4cfd0aa78ee1ed612be637e634ff6985848a937930a4ac149e55fef9eb"},
        // Long enough for the frequencies to pass 1024 and for the model to be rescaled.
        {"long text, method 2", 2, text_like(200000, 31), 31545,
         "1131289df56b78d058acffef60a15af285b8185b4c5fcec916945253ca7e684b"},
    };
    for (const Case& c : cases) {
        Bytes stream = encode(c.method, c.input);
        EXPECT_EQ(stream.size(), c.size) << c.what;
        EXPECT_EQ(sha256_of(stream), c.sha) << c.what;
        EXPECT_EQ(decode(c.method, stream, uint32_t(c.input.size())), c.input) << c.what;
    }
}

// What a cut-short stream decodes to, byte for byte: method 2 reads 1-bits past the end.
TEST(CodecPinned, TruncatedStreamsDecodeToTheseBytes) {
    Bytes data = text_like(20000, 15);
    Bytes s2 = encode(2, data);
    Bytes cut(s2.begin(), s2.begin() + s2.size() / 2);
    Bytes out = decode(2, cut, 20000);
    ASSERT_EQ(out.size(), 20000u);
    EXPECT_EQ(sha256_of(out), "0c9eeba99ce1d39e6182843b92b563e606e126dacc777239fa93c02402b5be27");
    Bytes long_text = text_like(200000, 31);
    Bytes long_stream = encode(2, long_text);
    Bytes long_cut(long_stream.begin(), long_stream.begin() + long_stream.size() / 2);
    EXPECT_EQ(sha256_of(decode(2, long_cut, 200000)),
              "8e11b3df376c6fb596cf5738af2a7af51a5f3627db523e49b2504d893b4951a9");
    // The size header alone: all the code is 1-bits.
    EXPECT_EQ(decode(2, {0, 0, 0, 12}, 100), Bytes(12, 0));
    Bytes s1 = encode(1, data);
    Bytes cut1(s1.begin(), s1.begin() + s1.size() / 3);
    Bytes out1 = decode(1, cut1, 20000);
    EXPECT_EQ(out1.size(), 5964u);
    EXPECT_EQ(out1, Bytes(data.begin(), data.begin() + 5964));
}

}  // namespace

namespace {

// A lead stops the compressors once their stream runs ahead of the input; what shrinks,
// or grows only within the lead, comes out as without one.
TEST(CodecLead, GivesUpEarlyOnInputThatDoesNotShrink) {
    struct Case {
        const char* what;
        int method;
        Bytes input;
        uint32_t lead;
        bool gives_up;
    };
    Bytes noise_then_zeros = random_bytes(4000, 41);
    noise_then_zeros.resize(100000, 0);
    const Case cases[] = {
        {"random, method 1", 1, random_bytes(1 << 20, 42), 8192, true},
        {"random, method 2", 2, random_bytes(300000, 43), 64, true},
        {"text, method 1", 1, text_like(100000, 44), 8192, false},
        {"text, method 2", 2, text_like(100000, 44), 64, false},
        {"noise within the lead, then zeros, method 1", 1, noise_then_zeros, 8192, false},
    };
    for (const Case& c : cases) {
        const uint32_t capacity = uint32_t(c.input.size() * 2);
        Bytes out(capacity, 0xA5);
        auto run = [&](uint32_t lead) {
            return c.method == 1 ? lzss_encode(out.data(), c.input.data(), uint32_t(c.input.size()), capacity, lead)
                                 : lzari_encode(out.data(), c.input.data(), uint32_t(c.input.size()), capacity, lead);
        };
        int32_t n = run(c.lead);
        if (!c.gives_up) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + (n < 0 ? 0 : n)), encode(c.method, c.input, capacity))
                << c.what;
            continue;
        }
        EXPECT_EQ(n, -1) << c.what;
        // Stopped while the stream was about the lead ahead: far from the end of the input.
        size_t written = out.size();
        while (written > 0 && out[written - 1] == 0xA5) --written;
        EXPECT_LT(written, c.input.size() / 3) << c.what;
    }
}

}  // namespace
