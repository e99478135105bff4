// Speed of both methods: a program-sized input and large mixed data, where 8 MiB against
// 16 MiB shows whether the time grows linearly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "archive/codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Something like a real-mode program: code with recurring instruction patterns, message
// strings and zero-filled tables.
Bytes program_like(size_t n) {
    // Rows are padded with zeros to four bytes, and the insertion below finds the length from the
    // last places that aren't zero: 8B 46 04 gives 3 and C3 gives 1.
    static const uint8_t ops[][4] = {{0x8B, 0x46, 0x04, 0}, {0xE8, 0x12, 0x00, 0}, {0x50, 0x53, 0, 0},
                                     {0xCD, 0x13, 0, 0},    {0x74, 0x05, 0, 0},    {0x89, 0x5E, 0xFC, 0},
                                     {0xB4, 0x02, 0, 0},    {0xC3, 0, 0, 0}};
    static const char* strings[] = {"Cannot read partition table\r\n$", "Press any key\r\n$",
                                    "Varek boot manager", "Error loading operating system"};
    // The seed is fixed and the numbers are reduced with %, not with a library distribution, whose
    // results may differ between implementations. Every run therefore measures the same bytes.
    std::mt19937 rng(1);
    Bytes b;
    while (b.size() < n) {
        unsigned k = rng() % 16;
        // Of 16 draws, 11 give an instruction, 3 a string and 2 a run of 0 to 199 zeros.
        if (k < 11) {
            const uint8_t* op = ops[rng() % 8];
            size_t len = op[3] ? 4 : op[2] ? 3 : op[1] ? 2 : 1;
            b.insert(b.end(), op, op + len);
            if (rng() % 3 == 0) b.push_back(uint8_t(rng()));
        } else if (k < 14) {
            const char* s = strings[rng() % 4];
            b.insert(b.end(), s, s + std::strlen(s));
        } else {
            b.insert(b.end(), rng() % 200, 0);
        }
    }
    // The last piece may run past n, so the surplus is cut off.
    b.resize(n);
    return b;
}

// Alternating stretches of text and of binary records with some noise.
Bytes mixed(size_t n) {
    static const char* words[] = {"the ",    "partition ", "boot ", "sector ", "disk ",
                                  "track\n", "install ",   "of ",   "FAT32 ",  "backup "};
    std::mt19937 rng(2);
    Bytes b;
    while (b.size() < n) {
        // Between 4096 and 69631 bytes, and either kind may come up several times in a row.
        size_t stretch = 4096 + rng() % 65536;
        if (rng() % 2) {
            for (size_t i = 0; i < stretch; ) {
                const char* w = words[rng() % 10];
                size_t l = std::strlen(w);
                b.insert(b.end(), w, w + l);
                i += l;
            }
        } else {
            for (size_t i = 0; i < stretch; i += 16) {
                // The record number restarts at 0 in each stretch and grows by one, so
                // neighbouring records share most of their bytes.
                uint32_t id = uint32_t(i / 16), lba = uint32_t(rng() % 100000);
                uint8_t rec[16] = {uint8_t(id), uint8_t(id >> 8), 0x80, 0, uint8_t(lba),
                                   uint8_t(lba >> 8), uint8_t(lba >> 16), 0x0B,
                                   uint8_t(rng()), 0, 0, 0, 0x55, 0xAA, 0, 0};
                b.insert(b.end(), rec, rec + 16);
            }
        }
    }
    b.resize(n);
    return b;
}

// Incompressible bytes: every item a literal, the case that the symbol model dominates.
Bytes noise(size_t n) {
    std::mt19937 rng(3);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Each input is built once and then shared by the benchmarks. The reference stays valid while
// others are added, because a std::map doesn't move its elements.
const Bytes& input(int which) {
    static std::map<int, Bytes> cache;
    auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    Bytes b = which == 0 ? program_like(64 * 1024) : which < 0 ? noise(size_t(-which) << 20) : mixed(size_t(which) << 20);
    return cache.emplace(which, std::move(b)).first->second;
}

int32_t encode(int method, const Bytes& in, Bytes& out) {
    // Room for the worst case of method 1: eight literals cost one flag byte more, so the output
    // grows by an eighth. From the second call with the same input on, the resize has nothing to
    // do.
    out.resize(in.size() + in.size() / 8 + 64);
    return method == 1 ? lzss_encode(out.data(), in.data(), uint32_t(in.size()), uint32_t(out.size()))
                       : lzari_encode(out.data(), in.data(), uint32_t(in.size()), uint32_t(out.size()));
}

// Arguments: method (1 or 2), input (0 program-like 64 KiB, n > 0 MiB of mixed data,
// n < 0 -n MiB of random bytes).
void BM_Encode(benchmark::State& state) {
    int method = int(state.range(0));
    const Bytes& in = input(int(state.range(1)));
    Bytes out;
    int32_t n = 0;
    for (auto _ : state) {
        n = encode(method, in, out);
        benchmark::DoNotOptimize(n);
    }
    // Counts unpacked bytes, as BM_Decode does too, so the two speeds can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(n) / double(in.size());
}

void BM_Decode(benchmark::State& state) {
    int method = int(state.range(0));
    const Bytes& in = input(int(state.range(1)));
    Bytes packed;
    // Packing and allocating happen ahead of the loop, so only decoding is timed.
    int32_t n = encode(method, in, packed);
    Bytes out(in.size());
    for (auto _ : state) {
        uint32_t got = method == 1
            ? lzss_decode(packed.data(), out.data(), uint32_t(n), uint32_t(out.size()))
            : lzari_decode(packed.data(), out.data(), uint32_t(n), uint32_t(out.size()));
        benchmark::DoNotOptimize(got);
    }
    // Compared once after the loop, outside the measured time; a mismatch marks the result as an
    // error.
    if (out != in) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(n) / double(in.size());
}

void cases(benchmark::internal::Benchmark* b) {
    // Two methods by four inputs, so eight cases for each benchmark.
    for (int method : {1, 2})
        for (int which : {0, 8, 16, -16}) b->Args({method, which});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Encode)->Apply(cases);
BENCHMARK(BM_Decode)->Apply(cases);
BENCHMARK_MAIN();
