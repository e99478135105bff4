#pragma once
// Test support of the boot diskette: a 1.44 MB diskette image with a boot sector of its
// own and an empty directory standing for the diskette's root, in a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "boot/bootcode.h"
#include "tests/support/scratch.h"

namespace test_support {

constexpr uint64_t kDisketteBytes = 1474560;

// A diskette's own boot sector: a recognisable parameter block and code.
inline Bytes old_boot_sector() {
    Bytes b(512);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + 1);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

// The boot sector the preparation writes over `old`: the diskette's boot program with the
// old parameter block.
inline Bytes prepared_from(const Bytes& old) {
    Bytes b(diskette_boot_template(), diskette_boot_template() + 512);
    std::copy(old.begin() + 3, old.begin() + 62, b.begin() + 3);
    return b;
}

class DisketteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        root_ = scratch_.subdir("root");
        fd_ = scratch_.file("fd.img");
        ASSERT_TRUE(make_sparse(fd_, kDisketteBytes));
        ASSERT_TRUE(patch_file(fd_, 0, old_boot_sector()));
    }
    Bytes boot_sector() const {
        Bytes all = read_file(fd_);
        all.resize(512);
        return all;
    }
    std::string root(const std::string& name) const { return root_ + "/" + name; }

    ScratchDir scratch_{"diskette"};
    std::string root_, fd_;
};

}  // namespace test_support
