// Throughput of disk_read/disk_write over an image file, in the largest transfers the
// conventional memory allows, beside dd copying the same amount on the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "disk/bulk.h"
#include "disk/disks.h"
#include "disk/machine_setup.h"
#include "platform/vpc.h"
#include "disk/dos.h"

namespace {

// One gibibyte, the same amount as the 1024 blocks of 1 MiB that the dd commands copy. Changing
// one without the other would make the printed ratios compare different amounts.
constexpr uint64_t kBytes = 1ull << 30;
constexpr uint32_t kChunk = 1024;  // sectors per call; about 1150 fit below 640 KiB
// 2^30 / 512 = 2,097,152 sectors. The transfer loop doesn't shorten its last call, so this has to
// stay a multiple of the chunk; with kChunk it makes 2048 calls.
constexpr uint32_t kSectors = uint32_t(kBytes / 512);

// The benchmark's one disk, read by main before the runs.
disk::DiskTable& bench_disks() {
    static disk::DiskTable table;
    return table;
}

std::string image;
// The keys tie the benchmarks to main, which looks up "write" and "read" as they are and with
// "bulk " or "dd " in front. A name changed in one place only makes its comparison line vanish.
std::map<std::string, double> rate;  // bytes per second, by benchmark

void record(benchmark::State& state, const char* name, double seconds_total) {
    state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
    rate[name] = double(state.iterations() * kBytes) / seconds_total;
}

// The sector operations (through conventional memory) or the bulk path of the long
// operations, which reads and writes a mebibyte at a time straight to the backend.
void transfer(benchmark::State& state, bool write, bool bulk) {
    const uint32_t chunk = bulk ? disk::kBulkSectors : kChunk;
    std::vector<uint8_t> buffer(size_t(chunk) * 512, 0x5A);
    disk::DiskInfo* d = bench_disks().at(0);
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (uint32_t lba = 0; lba < kSectors; lba += chunk) {
            int32_t r = bulk ? (write ? disk::disk_write_bulk(d, lba, chunk, buffer.data())
                                      : disk::disk_read_bulk(d, lba, chunk, buffer.data()))
                             : (write ? disk::disk_write(d, lba, chunk, buffer.data())
                                      : disk::disk_read(d, lba, chunk, buffer.data()));
            if (r != 0) {
                state.SkipWithError("transfer failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    record(state, bulk ? (write ? "bulk write" : "bulk read") : (write ? "write" : "read"), total);
}

void dd(benchmark::State& state, bool write) {
    // conv=notrunc keeps dd from cutting the file to nothing first, so it overwrites the blocks
    // already there, as the disk operations do.
    std::string cmd = write ? "dd if=/dev/zero of='" + image + "' bs=1M count=1024 conv=notrunc"
                            : "dd if='" + image + "' of=/dev/null bs=1M count=1024";
    cmd += " status=none";
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (system(cmd.c_str()) != 0) {
            state.SkipWithError("dd failed");
            return;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The dd benchmarks are registered with UseManualTime, which takes its time from this
        // call. The time includes starting the shell and the dd process.
        state.SetIterationTime(s);
        total += s;
    }
    record(state, write ? "dd write" : "dd read", total);
}

void BM_DiskWrite(benchmark::State& s) { transfer(s, true, false); }
void BM_BulkWrite(benchmark::State& s) { transfer(s, true, true); }
void BM_DdWrite(benchmark::State& s) { dd(s, true); }
void BM_DiskRead(benchmark::State& s) { transfer(s, false, false); }
void BM_BulkRead(benchmark::State& s) { transfer(s, false, true); }
void BM_DdRead(benchmark::State& s) { dd(s, false); }

// The iteration count is fixed, so each benchmark moves 3 GiB whatever its speed.
BENCHMARK(BM_DiskWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BulkWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DdWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_DiskRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BulkRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DdRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/disk_benchXXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    image = tmpl + "/bench.img";
    // Written out in full first, so that neither side pays for allocating the file.
    int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    std::vector<uint8_t> fill(1 << 20, 0x11);
    bool filled = fd >= 0;
    for (uint64_t at = 0; filled && at < kBytes; at += fill.size())
        filled = ::pwrite(fd, fill.data(), fill.size(), off_t(at)) == ssize_t(fill.size());
    if (!filled) {
        std::perror(image.c_str());
        return 1;
    }
    ::close(fd);
    dos::detect_host();
    disk::DiskSetup setup;
    setup.disks = {image};
    std::string error;
    if (!disk::attach_disks(config::Catalogues{}, setup, &error) || bench_disks().enumerate() != 1) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (std::string op : {"write", "read"}) {
        std::string peer = "dd " + op, fast = "bulk " + op;
        if (rate.count(op) && rate.count(peer))
            std::printf("%-5s disk_%s %.0f MiB/s, dd %.0f MiB/s, ratio %.2f\n", op.c_str(),
                        op.c_str(), rate[op] / (1 << 20), rate[peer] / (1 << 20),
                        rate[op] / rate[peer]);
        if (rate.count(fast) && rate.count(peer))
            std::printf("%-5s bulk path %.0f MiB/s, dd %.0f MiB/s, ratio %.2f\n", op.c_str(),
                        rate[fast] / (1 << 20), rate[peer] / (1 << 20), rate[fast] / rate[peer]);
    }
    vpc::reset();
    ::unlink(image.c_str());
    ::rmdir(tmpl.c_str());
    return 0;
}
