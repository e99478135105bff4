/*
 * Sets up the virtual PC that disk tests run on and puts process-wide state back afterwards. One
 * reset serves both the machine guard, at either end of its scope, and the attaching of images,
 * before the new disks go in. The sector helpers then reach those disks through the table that
 * attaching filled.
 */
#include "tests/support/machine.h"

#include <stdlib.h>
#include <time.h>

#include "disk/bios.h"
#include "disk/disks.h"
#include "disk/dos.h"

namespace test_support {

namespace {
void empty_machine() {
    vpc::reset();
    // The machine's memory is new: the gateway's block is allocated again by the next table.
    disk::packetBuffer = {};
    // Has to follow the reset, so that the host is detected on the new machine.
    dos::detect_host();
}
}  // namespace

MachineGuard::MachineGuard() { empty_machine(); }
MachineGuard::~MachineGuard() { empty_machine(); }

EnvVarGuard::EnvVarGuard(const char* name, const char* value) : name_(name) {
    // The value is copied before setenv, which may invalidate the pointer; had_ tells an empty
    // variable from an unset one.
    if (const char* old = getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
    tzset();
}

EnvVarGuard::~EnvVarGuard() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
    tzset();
}

FaultGuard::FaultGuard(vpc::FaultHook fault, vpc::TransferDoneHook done) {
    vpc::set_fault_hook(std::move(fault));
    vpc::set_transfer_done_hook(std::move(done));
}

FaultGuard::~FaultGuard() {
    vpc::set_fault_hook(nullptr);
    vpc::set_transfer_done_hook(nullptr);
}

bool attach_images(disk::DiskTable& table, const std::vector<std::string>& paths, uint64_t sectors,
                   vpc::Geometry geometry) {
    // This drops fault hooks too, so a FaultGuard has to be made after attaching.
    empty_machine();
    table.reset();
    for (const std::string& p : paths) {
        std::string error;
        auto backend = vpc::open_image(p, true, sectors, &error);
        if (!backend) return false;
        vpc::HardDiskOptions options;
        options.geometry = geometry;
        if (!vpc::attach_hard_disk(std::move(backend), options)) return false;
    }
    return table.enumerate() == int(paths.size());
}

Bytes read_sectors(const disk::DiskTable& table, int index, uint32_t lba, uint32_t count) {
    Bytes data(size_t(count) * 512);
    // A failed read gives an empty vector, not sectors of zeros.
    if (disk::disk_read(table.at(index), lba, count, data.data()) != 0) data.clear();
    return data;
}

bool write_sectors(const disk::DiskTable& table, int index, uint32_t lba, const void* data, uint32_t count) {
    return disk::disk_write(table.at(index), lba, count, data) == 0;
}

}  // namespace test_support
