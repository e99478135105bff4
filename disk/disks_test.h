#pragma once
// The fixture of the disk-table tests: image files in a scratch directory attached to an
// empty machine, with no disk faults asked for, and the disks command run in-process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/disks.h"
#include "disk/disks_command.h"
#include "disk/machine_setup.h"
#include "platform/vpc.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_port.h"

namespace disk_testing {

// An environment variable unset (or set) while it lives, put back as it was after it.
class EnvVar {
public:
    explicit EnvVar(const char* name) : name_(name) {
        if (const char* v = getenv(name)) saved_ = v;
        unsetenv(name);
    }
    ~EnvVar() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;
    void set(const char* value) { setenv(name_, value, 1); }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// The working directory changed while it lives.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
    }
    // A new, empty sparse image of `sectors`.
    std::string make_image(const std::string& name, uint64_t sectors) {
        const std::string path = scratch_.file(name);
        EXPECT_TRUE(test_support::make_sparse(path, 0) && test_support::make_sparse(path, sectors * 512)) << path;
        return path;
    }
    std::unique_ptr<vpc::DiskBackend> open(const std::string& path) {
        std::string err;
        auto d = vpc::open_image(path, false, 0, &err);
        EXPECT_TRUE(d) << err;
        return d;
    }
    void attach(const std::string& name, uint64_t sectors, vpc::HardDiskOptions o = {}) {
        vpc::attach_hard_disk(open(make_image(name, sectors)), o);
    }
    // a.img as a disk with the BIOS extensions, b.img as one without them.
    void attach_new_and_old(uint64_t a_sectors, uint64_t b_sectors) {
        attach("a.img", a_sectors);
        vpc::HardDiskOptions old;
        old.extensions = false;
        attach("b.img", b_sectors, old);
    }
    // The disks of the listing tests: a 2 GiB one, one with quotes in its name, a diskette.
    void attach_listed_disks() {
        disk::DiskSetup setup;
        setup.disks = {make_image("a.img", 4194304), make_image("q\"b\\.img", 20000)};
        setup.floppy = make_image("f.img", 2880);
        std::string err;
        ASSERT_TRUE(disk::attach_disks(config::Catalogues{}, setup, &err)) << err;
        ASSERT_EQ(disks_.enumerate(), 2);
    }
    // The demo disk, made in the scratch directory as a start without disks makes it.
    bool attach_demo_disk(std::string* err) {
        InDirectory here(dir_);
        return disk::attach_disks(config::Catalogues{}, {}, err);
    }
    std::vector<uint8_t> file_bytes(const std::string& path, uint64_t offset, size_t n) {
        std::vector<uint8_t> v(n);
        int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(fd, v.data(), n, off_t(offset)), ssize_t(n));
        ::close(fd);
        return v;
    }
    static std::vector<uint8_t> pattern(size_t sectors, uint8_t seed) {
        std::vector<uint8_t> v(sectors * 512);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 7 + seed + i / 512);
        return v;
    }
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
    EnvVar faults_{"VAREK_FAULTS"};
    test_support::ScratchDir scratch_{"disk_test"};
    std::string dir_;
};

// The disks command in this process over `disks`: its output and errors together.
inline std::string run_disks(disk::DiskTable& disks, std::vector<std::string> args, int* status) {
    test_support::ScriptedPort user;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const config::Places nowhere;
    const std::vector<std::string> noNames;
    *status = cli::run_command_words(disk::disks_command, args,
                                     cli::RunWith{user, nowhere, noNames, nullptr, &disks});
    fflush(stdout);
    fflush(stderr);
    std::string err = testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout() + err;
}

}  // namespace disk_testing
