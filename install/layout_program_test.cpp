// Installing on disks that sfdisk partitioned: Varek's list holds what the disk holds, so
// setup ptable says what sfdisk says, partition work while installed stays clear of the
// partitions sfdisk made, and after setup remove the two still agree. A FAT16 volume made
// by mkfs.fat with a file put in by mtools is checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"
#include "tests/support/sfdisk_image.h"

namespace {

using namespace install_testing;

struct Part {
    uint32_t start, size;
    int type;
    bool logical;
    bool operator==(const Part& o) const {
        return start == o.start && size == o.size && type == o.type && logical == o.logical;
    }
};

std::ostream& operator<<(std::ostream& os, const Part& p) {
    return os << "{" << p.start << "+" << p.size << " type " << std::hex << p.type << std::dec
              << (p.logical ? " logical" : "") << "}";
}

// sfdisk's view: primaries by slot, then the logical partitions in chain order.
std::vector<Part> sfdisk_view(const std::string& image) {
    std::vector<Part> parts;
    std::istringstream in(test_support::run_program({"sfdisk", "--dump", image}).out);
    const std::regex line(R"((\d+) : start=\s*(\d+), size=\s*(\d+), type=([0-9a-f]+))");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            parts.push_back({uint32_t(std::stoul(m[2])), uint32_t(std::stoul(m[3])), std::stoi(m[4], nullptr, 16),
                             std::stoi(m[1]) > 4});
    }
    return parts;
}

// One row of setup ptable --json.
struct Row {
    Part part;
    int slot;  // -1: no MBR entry
    std::string source;
};

std::vector<Row> ptable_rows(const std::string& json) {
    std::vector<Row> rows;
    const std::regex line(R"re("first": (\d+), "last": (\d+), "type": (\d+), .*"mbr_slot": (\d+|null), "logical": (true|false), .*"source": "([^"]*)")re");
    std::istringstream in(json);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        const uint32_t first = uint32_t(std::stoul(m[1])), last = uint32_t(std::stoul(m[2]));
        rows.push_back({{first, last - first + 1, std::stoi(m[3]), m[5] == "true"},
                        m[4] == "null" ? -1 : std::stoi(m[4]),
                        m[6]});
    }
    return rows;
}

// The rows in sfdisk's order: units with an MBR entry by slot, then the logical
// partitions as they come. Units only Varek's list holds are not sfdisk's to see.
std::vector<Part> as_sfdisk_sees(const std::vector<Row>& rows) {
    std::vector<Row> units;
    std::vector<Part> parts;
    for (const Row& r : rows)
        if (!r.part.logical && r.slot >= 0) units.push_back(r);
    std::stable_sort(units.begin(), units.end(), [](const Row& a, const Row& b) { return a.slot < b.slot; });
    for (const Row& r : units) parts.push_back(r.part);
    for (const Row& r : rows)
        if (r.part.logical) parts.push_back(r.part);
    return parts;
}

struct LayoutCase {
    const char* name;
    const char* table;  // sfdisk script after the header; the first partition is a FAT16
    bool noisyTrack;    // sectors 1-62 hold another program's bytes
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"AlignedAt2048", "d1 : start=2048, size=40960, type=6\nd2 : start=43008, size=40960, type=83\n", false},
    {"AlignedAt63",
     "d1 : start=63, size=40257, type=6\nd2 : start=40320, size=60480, type=5\n"
     "d5 : start=40383, size=20097, type=83\nd6 : start=60543, size=20097, type=7\n",
     false},
    {"LogicalPartitions",
     "d1 : start=2048, size=40960, type=6\nd2 : start=43008, size=200000, type=f\n"
     "d5 : start=45056, size=20480, type=83\nd6 : start=67584, size=20480, type=e\n"
     "d7 : start=90112, size=20480, type=b\n",
     false},
    {"FourPrimaries",
     "d1 : start=2048, size=40960, type=6\nd2 : start=43008, size=40960, type=83\n"
     "d3 : start=83968, size=40960, type=c, bootable\nd4 : start=124928, size=100000, type=7\n",
     false},
    {"ChainOutOfOrder",
     "d1 : start=2048, size=40960, type=6\nd2 : start=43008, size=100000, type=5\n"
     "d5 : start=100000, size=10240, type=83\nd6 : start=45056, size=10240, type=b\n",
     false},
    {"OtherBytesInTheTrack", "d1 : start=2048, size=40960, type=6\nd2 : start=43008, size=40960, type=83\n", true},
};

class InstallOnLayout : public InstallProgram, public ::testing::WithParamInterface<LayoutCase> {
protected:
    void SetUp() override {
        for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mtype", "fsck.fat"})
            if (!test_support::have_tool(tool)) GTEST_SKIP() << "no " << tool;
        InstallProgram::SetUp();
    }
    // The image as sfdisk partitions it, the FAT16 volume on its first partition, a file
    // on it; sectors 1-62 noisy on request.
    void make_layout(const LayoutCase& c) {
        const std::string why = test_support::make_sfdisk_image(
            disk(), uint64_t(kDiskSectors) * 512, std::string("label: dos\nunit: sectors\n\n") + c.table);
        ASSERT_EQ(why, "");
        const std::vector<Part> parts = sfdisk_view(disk());
        ASSERT_FALSE(parts.empty());
        fat_ = parts[0];
        ASSERT_EQ(shell("mkfs.fat -F 16 -n LAYOUT --offset " + std::to_string(fat_.start) + " " + disk() + " " +
                        std::to_string(fat_.size / 2)),
                  0);
        std::vector<uint8_t> data(300000);
        uint32_t seed = 7;
        for (uint8_t& b : data) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        ASSERT_TRUE(test_support::write_file(dir_.file("data.bin"), data));
        ASSERT_EQ(shell("MTOOLS_SKIP_CHECK=1 mcopy -i " + volume() + " " + dir_.file("data.bin") + " ::/DATA.BIN"), 0);
        fileSha_ = file_sha();
        ASSERT_EQ(fileSha_.size(), 64u);
        if (c.noisyTrack) {
            std::vector<uint8_t> noise(62 * 512);
            for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            ASSERT_TRUE(test_support::patch_file(disk(), 512, test_support::Bytes(noise.begin(), noise.end())));
        }
        track_ = track_sectors();
    }
    std::string volume() const { return disk() + "@@" + std::to_string(uint64_t(fat_.start) * 512); }
    int shell(const std::string& command) {
        const test_support::RunResult r = test_support::run_shell(command + " >/dev/null 2>&1");
        return r.status;
    }
    std::string file_sha() {
        return test_support::run_shell("MTOOLS_SKIP_CHECK=1 mtype -i " + volume() + " ::/DATA.BIN | sha256sum")
            .out.substr(0, 64);
    }
    // Sectors 1-62 as they are now.
    std::vector<uint8_t> track_sectors() {
        std::vector<uint8_t> all = slurp(disk());
        if (all.size() < 63 * 512) return {};
        return std::vector<uint8_t>(all.begin() + 512, all.begin() + 63 * 512);
    }
    // After every step: the file reads back whole, fsck.fat finds the volume clean, and
    // sfdisk checks the table without a word about overlaps.
    void check_disk(const std::string& step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(file_sha(), fileSha_);
        // fsck.fat reads a volume from its first byte: a copy of the partition.
        const std::string copy = dir_.file("volume.img");
        ASSERT_EQ(shell("dd if=" + disk() + " of=" + copy + " bs=512 skip=" + std::to_string(fat_.start) +
                        " count=" + std::to_string(fat_.size)),
                  0);
        const test_support::RunResult fsck = test_support::run_program({"fsck.fat", "-n", copy});
        EXPECT_EQ(fsck.status, 0) << fsck.both();
        const test_support::RunResult verify = test_support::run_program({"sfdisk", "--verify", disk()});
        EXPECT_EQ(verify.status, 0) << verify.both();
        EXPECT_EQ(verify.both().find("overlap"), std::string::npos) << verify.both();
    }
    std::vector<Row> rows() {
        int status = -1;
        const std::string json = setup("ptable --json", &status);
        EXPECT_EQ(status, 0) << json;
        return ptable_rows(json);
    }

    Part fat_{};
    std::string fileSha_;
    std::vector<uint8_t> track_;
};

TEST_P(InstallOnLayout, PtableSaysWhatSfdiskSaysThroughInstallCreateAndRemove) {
    const LayoutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(make_layout(c));
    const std::vector<Part> sfdisk = sfdisk_view(disk());
    check_disk("made");

    int status = -1;
    std::string out = setup("install --track 0 --yes", &status);
    ASSERT_EQ(status, 0) << out;
    check_disk("installed");
    EXPECT_EQ(sfdisk_view(disk()), sfdisk) << "the installation changes no partition";
    std::vector<Row> listed = rows();
    EXPECT_EQ(as_sfdisk_sees(listed), sfdisk);
    for (const Row& r : listed) EXPECT_EQ(r.source, r.part.logical ? "ebr" : "list+mbr") << r.part;

    // A new partition lies in free space only, whatever the list held before.
    out = setup("part create --type 6 --size 8M --yes", &status);
    ASSERT_EQ(status, 0) << out;
    check_disk("created");
    const std::vector<Row> after = rows();
    ASSERT_EQ(after.size(), listed.size() + 1);
    const std::vector<Part> sfdiskAfter = sfdisk_view(disk());
    EXPECT_EQ(as_sfdisk_sees(after), sfdiskAfter);
    for (size_t i = 0; i < after.size(); ++i)
        for (size_t j = i + 1; j < after.size(); ++j) {
            const Part& a = after[i].part;
            const Part& b = after[j].part;
            const bool nested = a.logical != b.logical;  // a logical partition inside its extended one
            if (nested) continue;
            EXPECT_TRUE(a.start + a.size <= b.start || b.start + b.size <= a.start) << a << " and " << b;
        }

    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    check_disk("removed");
    EXPECT_EQ(as_sfdisk_sees(rows()), sfdisk_view(disk()));
    EXPECT_EQ(sfdisk_view(disk()), sfdiskAfter) << "the partition made while installed stays";
    EXPECT_TRUE(track_sectors() == track_) << "sectors 1-62 are back as they were";
}

// A disk whose sectors 1-2 held Varek's list before the installation (an earlier setup
// wrote it): removal brings that block back, but with the list as the partition work
// while installed left it. A partition deleted meanwhile does not come back.
using RemoveAfterEdits = InstallOnLayout;

TEST_F(RemoveAfterEdits, TheRestoredListIsTheCurrentOne) {
    ASSERT_NO_FATAL_FAILURE(make_layout(kLayouts[0]));
    std::vector<uint8_t> block(1024);
    std::memcpy(&block[480], "@Dralfen", 8);
    const std::vector<Part> parts = sfdisk_view(disk());
    ASSERT_EQ(parts.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        disk::store32(&block[128 + 8 * i], parts[i].start);
        disk::store32(&block[128 + 8 * i + 4], parts[i].size);
        block[416 + i] = uint8_t(parts[i].type);
    }
    ASSERT_TRUE(test_support::patch_file(disk(), 512, block));
    int status = -1;
    std::string out = setup("install --track 0 --yes", &status);
    ASSERT_EQ(status, 0) << out;
    out = setup("part delete 100 --yes", &status);
    ASSERT_EQ(status, 0) << out;
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    check_disk("removed");
    const std::vector<Row> now = rows();
    EXPECT_EQ(as_sfdisk_sees(now), sfdisk_view(disk()));
    EXPECT_EQ(now.size(), 1u) << "the deleted partition stays deleted";
    EXPECT_EQ(0, std::memcmp(&slurp(disk())[512 + 480], "@Dralfen", 8)) << "the earlier block is back";
}

// Sectors 1-62 of a disk without Varek are the user's: table edits write the MBR and the
// EBRs only, and a partition only Varek's list could hold is refused, naming what is there.
using PlainDiskEdits = InstallOnLayout;

TEST_F(PlainDiskEdits, LeaveSectorsOneToSixtyTwoAlone) {
    for (const LayoutCase& c : {kLayouts[5], kLayouts[2], kLayouts[3]}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(make_layout(LayoutCase{c.name, c.table, true}));
        const std::vector<uint8_t> noise = track_;
        const bool full = std::string(c.name) == "FourPrimaries";
        int status = -1;
        std::string out = setup("part type 0 e --yes", &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_TRUE(track_sectors() == noise) << "retyped";
        check_disk("retyped");
        out = setup("part create --type 6 --size 8M --yes", &status);
        if (full) {
            // No MBR entry is free: the list would have to go over the user's sectors.
            EXPECT_EQ(status, 1) << out;
            EXPECT_NE(out.find("sector 1 holds"), std::string::npos) << out;
        } else {
            ASSERT_EQ(status, 0) << out;
        }
        EXPECT_TRUE(track_sectors() == noise) << "created";
        check_disk("created");
        EXPECT_EQ(as_sfdisk_sees(rows()), sfdisk_view(disk()));
    }
}

INSTANTIATE_TEST_SUITE_P(Sfdisk, InstallOnLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
