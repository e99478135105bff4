#pragma once
// The fixture of the formatter tests: a scratch image as disk 80h, a partition [first, last]
// on it, and the formatter run to its end through a scripted user, with catalogue texts
// that name their keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk/records.h"
#include "partitions/format.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/op_support.h"

namespace partitions {
namespace format_testing {

using namespace op_testing;

const std::vector<std::string> kKeys = {"Format.adjust?", "Format.toobig", "Format.small",
                                        "Format.errs",    "Format.wfail",  "Format.stat",
                                        "Format.done",    "Format.interrupt?"};

// A scratch image as disk 80h, a partition [first, last] on it, and the formatter run to
// its end through a scripted user.
class FormatRunFixture : public ::testing::Test {
protected:
    void SetUp() override { name_keys(catalogue_, kKeys); }
    bool attach(uint32_t sectors) {
        image = dir.file("disk.img");
        unlink(image.c_str());
        if (!test_support::attach_images(disks_, {image}, sectors)) return false;
        config.disk = disks_.at(0);
        return config.disk != nullptr;
    }
    Result format(bool fat32, uint32_t first, uint32_t last, FORMAT_PARAMS& params) {
        extent.first = first;
        extent.last = last;
        extent.type = fat32 ? 0x0C : 0x06;
        FAT_FORMATTER* op = fat32 ? static_cast<FAT_FORMATTER*>(new FORMAT_FAT32(&extent, &config, &params))
                                  : new FORMAT_FAT16(&extent, &config, &params);
        op->clock = clock;
        const Result r = port.run(*op, nullptr);
        layout = op->fat;
        bad = op->bad.count();
        delete op;
        return r;
    }
    uint32_t fatEntry(uint32_t fatIndex, uint32_t cluster) {
        const uint32_t per = layout.fat32 ? 128 : 256;
        auto s = test_support::read_sectors(disks_, 0, layout.first + layout.reserved +
                                                      fatIndex * layout.fatSectors + cluster / per, 1);
        if (s.empty()) return 0xDEAD;
        const uint8_t* p = s.data() + (cluster % per) * (layout.fat32 ? 4 : 2);
        return layout.fat32 ? disk::load32(p) & 0x0FFFFFFF : uint32_t(p[0] | p[1] << 8);
    }
    test_support::TestCatalogues catalogue_;
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
    ScratchDir dir;
    std::string image;
    EXTENT_CONFIG config;
    EXTENT extent;
    ScriptPort port{catalogue_};
    config::Clock clock;  // the run's: the host's unless a test sets one
    FatLayout layout;
    int32_t bad = 0;
};

struct RunCase {
    const char* name;
    bool fat32;
    uint32_t first, mib;
    int32_t choice, fats;
    uint8_t root;
};

}  // namespace format_testing
}  // namespace partitions
