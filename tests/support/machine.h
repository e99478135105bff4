#pragma once
// Test support: the virtual PC with image files as its disks, and a guard that puts the
// process-wide state a test changed back as it was.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "disk/disks.h"
#include "platform/vpc.h"
#include "tests/support/scratch.h"

namespace test_support {

// An empty machine (no disks, plain DOS) while it lives and after it: tests that attach
// disks or change the host hold one. A disk table read before it is the old machine's.
class MachineGuard {
public:
    MachineGuard();
    ~MachineGuard();
    MachineGuard(const MachineGuard&) = delete;
    MachineGuard& operator=(const MachineGuard&) = delete;
};

// Fault injection for one scope: the hooks are consulted by every transfer while it lives,
// and no hook is left behind after it (a failed assertion included). The machine's reset
// drops them too.
class FaultGuard {
public:
    explicit FaultGuard(vpc::FaultHook fault, vpc::TransferDoneHook done = nullptr);
    ~FaultGuard();
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;
};

// Keeps a copy of a global and assigns it back at the end of the scope.
template <class T>
class Restore {
public:
    explicit Restore(T& value) : value_(value), saved_(value) {}
    Restore(T& value, T replacement) : value_(value), saved_(value) { value_ = std::move(replacement); }
    ~Restore() { value_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& value_;
    T saved_;
};

// Empties a global that cannot be copied (a catalogue, a settings table) for the scope
// and again after it.
template <class T>
class Emptied {
public:
    explicit Emptied(T& value) : value_(value) { value_.clear(); }
    ~Emptied() { value_.clear(); }
    Emptied(const Emptied&) = delete;
    Emptied& operator=(const Emptied&) = delete;

private:
    T& value_;
};

// Calls `reset` now and again at the end of the scope, for a module with a reset of its own.
class ResetGuard {
public:
    explicit ResetGuard(void (*reset)()) : reset_(reset) { reset_(); }
    ~ResetGuard() { reset_(); }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

private:
    void (*reset_)();
};

// An environment variable of the test process set (or, with nullptr, removed) for the
// scope and put back after it; the C library's time zone follows it.
class EnvVarGuard {
public:
    EnvVarGuard(const char* name, const char* value);
    ~EnvVarGuard();
    EnvVarGuard(const EnvVarGuard&) = delete;
    EnvVarGuard& operator=(const EnvVarGuard&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// Resets the machine and attaches the images (created sparse with `sectors` when
// missing) as 80h, 81h... with the given geometry (all 0: the BIOS's own translation),
// then reads `table` anew. False when one cannot be attached.
bool attach_images(disk::DiskTable& table, const std::vector<std::string>& paths, uint64_t sectors,
                   vpc::Geometry geometry = {});

// Sectors of disk `index` of the table through the disk layer; empty when the read fails.
Bytes read_sectors(const disk::DiskTable& table, int index, uint32_t lba, uint32_t count);
bool write_sectors(const disk::DiskTable& table, int index, uint32_t lba, const void* data, uint32_t count);

}  // namespace test_support
