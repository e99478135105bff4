#pragma once
// The fixture of the layout tests: a scratch image of 200 cylinders (16 heads, 63 sectors)
// as disk 0 of an empty machine, its sectors, and partition tables written into it as a
// partitioning tool leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/records.h"
#include "install/install_state.h"
#include "platform/vpc.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"

namespace layout_testing {

constexpr uint32_t kHeads = 16, kSpt = 63, kCyls = 200;
constexpr uint64_t kSectors = uint64_t(kHeads) * kSpt * kCyls;
constexpr vpc::Geometry kGeometry{kCyls, kHeads, kSpt};

struct TableSlot {
    uint32_t start, count;  // relative to the table's sector for a chain's entries
    uint8_t type;
    bool active = false;
};

// A table sector with these slots (in order from slot 0) and the signature.
inline std::vector<uint8_t> table_sector(const std::vector<TableSlot>& slots, uint32_t base, vpc::Geometry g) {
    std::vector<uint8_t> s(512);
    int slot = 0;
    for (const TableSlot& t : slots) {
        disk::PartitionEntry e{};
        e.setChs(base + t.start, base + t.start + t.count - 1, g.heads, g.sectors);
        e.boot = t.active ? disk::kBootActive : 0;
        e.type = t.type;
        e.start.set(t.start);
        e.count.set(t.count);
        disk::set_table_entry(s.data(), slot++, e);
    }
    disk::set_boot_signature(s.data());
    return s;
}

// A logical partition and the sector of its table in the chain.
struct Logical {
    uint32_t ebr, start, count;  // absolute sectors
    uint8_t type;
};

class LayoutFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        image_ = dir_.file("disk.img");
    }
    // An empty image, attached.
    void blank_disk() {
        detach();
        ASSERT_TRUE(test_support::make_sparse(image_, 0) && test_support::make_sparse(image_, kSectors * 512));
        attach();
    }
    // An empty image whose table at `lba` (0: the MBR, else an EBR) holds these slots.
    void table_disk(const std::vector<TableSlot>& slots) {
        blank_disk();
        put_table(0, slots);
    }
    void put_table(uint32_t lba, const std::vector<TableSlot>& slots) { put_sector(lba, table_sector(slots, lba, kGeometry)); }
    // The chain of the extended partition at `ext`: each logical partition's table holds
    // it and links to the next one's (relative to `ext`).
    void put_chain(uint32_t ext, const std::vector<Logical>& logicals) {
        for (size_t i = 0; i < logicals.size(); ++i) {
            const Logical& l = logicals[i];
            std::vector<TableSlot> slots{{l.start - l.ebr, l.count, l.type}};
            if (i + 1 < logicals.size()) {
                const Logical& n = logicals[i + 1];
                slots.push_back({n.ebr - ext, n.start + n.count - n.ebr, 0x05});
            }
            put_table(l.ebr, slots);
        }
    }
    // Gives the disk Varek's configuration block whose list holds the MBR's entries, as an
    // installation leaves it.
    void list_in_block() {
        install::InstallState state;
        ASSERT_EQ(install::read_install_state(disk::DiskHandle(disks_, 0), &state), install::kKindNothing);
        install::ConfigBlock block;
        install::fresh_config_block(&block);
        install::seed_partition_list(state, reinterpret_cast<uint8_t*>(&block));
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 1, &block, 2));
    }
    void attach() { ASSERT_TRUE(test_support::attach_images(disks_, {image_}, kSectors, kGeometry)); }
    // Closes the image: an empty machine, so that another program sees what was written.
    void detach() { test_support::MachineGuard empty; }

    // Every sector of the disk, read in runs the disk layer takes (empty when one fails).
    std::vector<uint8_t> whole() {
        std::vector<uint8_t> all;
        all.reserve(size_t(kSectors) * 512);
        for (uint32_t lba = 0; lba < kSectors; lba += 64) {
            const uint32_t n = uint32_t(std::min<uint64_t>(64, kSectors - lba));
            const std::vector<uint8_t> part = test_support::read_sectors(disks_, 0, lba, n);
            if (part.size() != size_t(n) * 512) return {};
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    std::vector<uint8_t> sector(uint32_t lba) { return test_support::read_sectors(disks_, 0, lba, 1); }
    void put_sector(uint32_t lba, const std::vector<uint8_t>& s) {
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, lba, s.data(), 1));
    }

    test_support::ScratchDir dir_{"layout_test"};
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
    std::string image_;
};

// The same with layouts that sfdisk makes (integration tests only); skipped without it.
class SfdiskLayoutFixture : public LayoutFixture {
protected:
    void SetUp() override {
        if (!test_support::have_tool("sfdisk")) GTEST_SKIP() << "no sfdisk";
        LayoutFixture::SetUp();
    }
    // The layout sfdisk makes from its script (an empty table when the script is empty).
    void make_disk(const std::string& script) {
        detach();
        const std::string why = test_support::make_sfdisk_image(image_, kSectors * 512, script);
        ASSERT_EQ(why, "");
        attach();
    }
};

}  // namespace layout_testing
