#include "install/install_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/codec.h"
#include "disk/disks.h"
#include "disk/records.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using namespace install;

constexpr uint32_t kSpt = 63;
constexpr uint64_t kSectors = 16 * 63 * 20;  // 20 cylinders of 16 heads

// A product image as the archive would hold it: loader, default block, settings, body,
// and the install record at `record` (an offset into the image).
std::vector<uint8_t> product_image(uint32_t record, uint32_t id, bool withId, uint32_t bodyBytes = 9000) {
    std::vector<uint8_t> image(2048 + bodyBytes);
    for (size_t i = 2048; i < image.size(); ++i) image[i] = uint8_t((i * 7) ^ (i >> 5));
    image[416] = 'V';
    image[417] = 'D';
    std::memcpy(&image[512 + 480], "@Dralfen", 8);
    disk::store16(&image[512 + 508], uint16_t(record));
    std::memcpy(&image[1536 + 508], "XCFG", 4);
    if (record >= 2048 && record + 18 <= image.size()) {
        disk::store16(&image[record + 6], kRecordMarker);
        disk::store32(&image[record + 12], id);
        if (withId) disk::store16(&image[record + 16], kRecordIdPresent);
    }
    return image;
}

// Writes a head (whole sectors) and a compressed body onto track `track` the way the
// installation does: sectors 0-8 of the output at B..B+8, the rest from B+10 on.
void write_track(const disk::DiskTable& disks, int index, int track, const uint8_t* head, uint32_t headBytes,
                 const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(headBytes);
    std::memcpy(out.data(), head, headBytes);
    out.insert(out.end(), body.begin(), body.end());
    out.resize((out.size() + 511) / 512 * 512);
    uint32_t sectors = uint32_t(out.size() / 512);
    uint32_t base = uint32_t(track) * kSpt;
    ASSERT_TRUE(test_support::write_sectors(disks, index, base, out.data(), sectors < 9 ? sectors : 9));
    if (sectors > 9) {
        ASSERT_TRUE(test_support::write_sectors(disks, index, base + 10, out.data() + 9 * 512, sectors - 9));
    }
    if (track == 1) {
        ASSERT_TRUE(test_support::write_sectors(disks, index, 0, out.data(), 1));
    }
}

std::vector<uint8_t> compress(const uint8_t* data, uint32_t n) {
    std::vector<uint8_t> out(codec::lzss_bound(n) + 16);
    int32_t m = lzss_encode(out.data(), data, n, uint32_t(out.size()));
    out.resize(m > 0 ? size_t(m) : 0);
    return out;
}

// Installs the product image on a track with its loader block at `loaderAt`.
void install_image(const disk::DiskTable& disks, int index, int track, std::vector<uint8_t> image, uint32_t loaderAt = kLoaderOffset) {
    std::vector<uint8_t> body = compress(image.data() + 2048, uint32_t(image.size() - 2048));
    if (loaderAt != kLoaderOffset) {
        image[416] = image[417] = 0;
        image[loaderAt] = 'V';
        image[loaderAt + 1] = 'D';
    }
    image[loaderAt + 2] = 1;
    image[loaderAt + 3] = uint8_t((body.size() - 1) / 512 + 5);
    disk::store16(&image[loaderAt + 4], uint16_t(body.size()));
    image[loaderAt + 7] = uint8_t(track);
    write_track(disks, index, track, image.data(), 2048, body);
}

class InstallStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test_support::attach_images(disks_, {dir_.file("a.img")}, kSectors, {20, 16, 63}));
    }

    void put_block(uint32_t lba, const char* signature, uint16_t record = 0) {
        uint8_t block[1024] = {};
        std::memcpy(block + 480, signature, 8);
        disk::store16(block + 508, record);
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, lba, block, 2));
    }

    test_support::ScratchDir dir_;
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
    InstallState state_;
};

TEST_F(InstallStateTest, EmptyDiskAndMissingDisk) {
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kKindNothing);
    EXPECT_EQ(state_.kind, 0);
    EXPECT_EQ(state_.track, 0);
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 1), &state_), kNoDisk);
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, -1), &state_), kNoDisk);
}

TEST_F(InstallStateTest, UnreadableSectorsAreHardErrors) {
    for (uint64_t bad : {0ull, 1ull, 2ull}) {
        test_support::FaultGuard unreadable([bad](uint8_t, uint64_t lba, uint32_t count, bool) -> uint8_t {
            return bad >= lba && bad < lba + count ? 0x04 : 0;
        });
        EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kHardError) << "bad sector " << bad;
    }
}

TEST_F(InstallStateTest, TrackComesFromTheLoaderBlockOrTheTrackOneBlock) {
    struct Case {
        uint32_t at;  // 0: no loader block
        uint8_t trackByte;
        bool blockOnTrack1;
        int32_t track;
    } cases[] = {
        {416, 1, true, 1}, {416, 0, true, 0}, {416, 2, true, 0}, {432, 1, false, 1},
        {432, 7, false, 0}, {0, 0, true, 1},   {0, 0, false, 0},
    };
    for (const Case& c : cases) {
        uint8_t zero[512 * 3] = {};
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, zero, 3));
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, kSpt, zero, 3));
        uint8_t mbr[512] = {};
        if (c.at) {
            mbr[c.at] = 'V';
            mbr[c.at + 1] = 'D';
            mbr[c.at + 7] = c.trackByte;
        }
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 0, mbr, 1));
        if (c.blockOnTrack1) put_block(kSpt + 1, "@Dralfen");
        EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), c.track == 1 && c.blockOnTrack1 ? kKindBlockOnly : kKindNothing)
            << "loader at " << c.at << " track byte " << int(c.trackByte);
        EXPECT_EQ(state_.track, c.track) << "loader at " << c.at << " track byte " << int(c.trackByte);
    }
}

TEST_F(InstallStateTest, KindsOfTheConfigurationBlock) {
    put_block(1, "!Dralfen");
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kKindOldBlock);
    put_block(1, "@Dralfen", 0);  // written by the partition editor
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kKindBlockOnly);
    put_block(1, "@dralfen", 0);
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kKindNothing);
}

TEST_F(InstallStateTest, InstalledProductIsFoundWithItsId) {
    install_image(disks_, 0, 0, product_image(3000, 0x12345678, true));
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kKindInstalled);
    EXPECT_EQ(state_.installId, 0x12345678u);
    EXPECT_EQ(state_.track, 0);
    EXPECT_TRUE(has_settings_mark(state_.settings));

    // Track 1 with the older loader layout, and a record without the id field.
    ASSERT_TRUE(test_support::attach_images(disks_, {dir_.file("b.img")}, kSectors, {20, 16, 63}));
    install_image(disks_, 0, 1, product_image(5000, 0xCAFE, false), kOldLoaderOffset);
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kKindInstalled);
    EXPECT_EQ(state_.track, 1);
    EXPECT_EQ(state_.installId, 0u);
}

TEST_F(InstallStateTest, OlderImageFoundBySecondDecoding) {
    // The body starts right after the block (sector B+3); the record offset counts from
    // an image whose body begins at 1536.
    std::vector<uint8_t> image = product_image(0, 0, false);
    uint32_t record = 4000;
    std::vector<uint8_t> body(image.begin() + 2048, image.end());
    disk::store16(&body[record - 1536 + 6], kRecordMarker);
    disk::store32(&body[record - 1536 + 12], 0xA1B2C3D4);
    disk::store16(&body[record - 1536 + 16], kRecordIdPresent);
    disk::store16(&image[1020], uint16_t(record));
    std::vector<uint8_t> packed = compress(body.data(), uint32_t(body.size()));
    disk::store16(&image[420], uint16_t(packed.size()));
    write_track(disks_, 0, 0, image.data(), 1536, packed);
    EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kKindInstalled);
    EXPECT_EQ(state_.installId, 0xA1B2C3D4u);

    std::vector<uint8_t> out(kDetectOutput);
    std::vector<uint8_t> track = test_support::read_sectors(disks_, 0, 3, 6);
    std::vector<uint8_t> rest = test_support::read_sectors(disks_, 0, 10, kSpt - 10);
    track.insert(track.end(), rest.begin(), rest.end());
    RecordSearch s = find_install_record(track.data(), uint32_t(track.size()), uint32_t(packed.size()), record,
                                         out.data());
    EXPECT_TRUE(s.found);
    EXPECT_TRUE(s.second);
}

TEST_F(InstallStateTest, DamagedRecordOrBodyGivesKindTwo) {
    struct Case {
        const char* what;
        uint32_t record;
        bool garbageBody;
    } cases[] = {
        {"record beyond the decoded output", 0xFFF0, false},
        {"record in front of the body", 100, false},
        {"record offset at the image's end", 2048 + 9000 - 4, false},
        {"body of noise", 3000, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = product_image(c.record, 1, true);
        install_image(disks_, 0, 0, image);
        if (c.garbageBody) {
            std::vector<uint8_t> noise(512 * 50);
            for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
            ASSERT_TRUE(test_support::write_sectors(disks_, 0, 4, noise.data(), 5));
            ASSERT_TRUE(test_support::write_sectors(disks_, 0, 10, noise.data(), 50));
        }
        EXPECT_EQ(read_install_state(disk::DiskHandle(disks_, 0), &state_), kKindBlockOnly) << c.what;
        EXPECT_EQ(state_.installId, 0u) << c.what;
    }
}

TEST_F(InstallStateTest, OlderSettingsSectorInTheLastSector) {
    put_block(1, "@Dralfen");
    uint8_t sector[512] = {};
    std::memcpy(sector + 508, "PALT", 4);
    sector[0] = 0x42;
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, kSpt - 1, sector, 1));
    read_install_state(disk::DiskHandle(disks_, 0), &state_);
    EXPECT_TRUE(has_settings_mark(state_.settings));
    EXPECT_EQ(0, std::memcmp(state_.settings.data + 188, "palt", 4));
    EXPECT_EQ(state_.settings.data[0], 0x42);
    uint8_t onDisk[512];
    ASSERT_EQ(disk::disk_read(disks_.at(0), kSpt - 1, 1, onDisk), 0);
    EXPECT_EQ(0, std::memcmp(onDisk + 508, "PALT", 4)) << "the disk is not changed";

    // A current settings sector at B+3 wins over the old one.
    uint8_t current[512] = {};
    std::memcpy(current + 508, "XCFG", 4);
    current[0] = 0x77;
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 3, current, 1));
    read_install_state(disk::DiskHandle(disks_, 0), &state_);
    EXPECT_EQ(state_.settings.data[0], 0x77);

    // Neither mark: the copy carries none, and an installation keeps its own default.
    uint8_t none[512] = {};
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 3, none, 1));
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, kSpt - 1, none, 1));
    read_install_state(disk::DiskHandle(disks_, 0), &state_);
    EXPECT_FALSE(has_settings_mark(state_.settings));
    std::vector<uint8_t> image = product_image(3000, 0, false);
    std::vector<uint8_t> before = image;
    ASSERT_TRUE(carry_configuration(state_, image.data(), uint32_t(image.size())));
    EXPECT_TRUE(std::equal(before.begin() + 1536, before.begin() + 2048, image.begin() + 1536));
}

TEST(CarryConfiguration, ByKind) {
    InstallState state;
    std::memset(&state, 0, sizeof state);
    uint8_t* old = reinterpret_cast<uint8_t*>(&state.config);
    for (int i = 0; i < 1024; ++i) old[i] = uint8_t(i * 3 + 1);
    std::memcpy(&state.settings.mark, "XCFG", 4);
    state.settings.data[5] = 0x99;

    for (int32_t kind : {2, 3}) {
        state.kind = kind;
        std::vector<uint8_t> image = product_image(3000, 0, false);
        ASSERT_TRUE(carry_configuration(state, image.data(), uint32_t(image.size())));
        EXPECT_EQ(0, std::memcmp(&image[512], old, 508));
        EXPECT_EQ(image[1020], 3000 & 0xFF) << "the new image keeps its record offset";
        EXPECT_EQ(image[1021], 3000 >> 8);
        EXPECT_EQ(0, std::memcmp(&image[1024], old + 512, 512));
        EXPECT_EQ(image[1536 + 5], 0x99);
    }
    for (int32_t kind : {0, -1}) {
        state.kind = kind;
        std::vector<uint8_t> image = product_image(3000, 0, false), before = image;
        ASSERT_TRUE(carry_configuration(state, image.data(), uint32_t(image.size())));
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 1536, image.begin()));
        EXPECT_EQ(image[1536 + 5], 0x99) << "the marked settings sector goes in by any kind";
    }
    std::vector<uint8_t> tiny(1000);
    EXPECT_FALSE(carry_configuration(state, tiny.data(), uint32_t(tiny.size())));
}

TEST(CarryConfiguration, OlderBlockIsConverted) {
    InstallState state;
    std::memset(&state, 0, sizeof state);
    state.kind = kKindOldBlock;
    uint8_t* old = reinterpret_cast<uint8_t*>(&state.config);
    for (int e = 0; e < 10; ++e) {
        uint8_t* entry = old + 32 * e;
        std::snprintf(reinterpret_cast<char*>(entry), 24, "entry %d", e);
        entry[24] = 0x5A;
        entry[25] = 0x33;
        std::memset(entry + 28, 0xFF, 4);
    }
    old[0 * 32 + 28] = 0x02;  // entry 0: slot 0 used, slot 2 active
    old[0 * 32 + 30] = 0x85;
    old[1 * 32 + 29] = 0x07;  // entry 1: one slot, not active
    for (int i = 0; i < 10; ++i) {
        uint8_t* item = old + 320 + 16 * i;
        item[3] = uint8_t(0x10 + i);
        disk::store32(item + 8, 1000 * (i + 1));
        disk::store32(item + 12, 500 + i);
    }
    std::memcpy(old + 480, "!Dralfen", 8);
    std::vector<uint8_t> image = product_image(3000, 0, false);
    ASSERT_TRUE(carry_configuration(state, image.data(), uint32_t(image.size())));
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[512]), "entry 0");
    EXPECT_EQ(image[512 + 24], 0);
    EXPECT_EQ(image[512 + 25], 0x85) << "the active slot byte, as it stands";
    EXPECT_EQ(image[512 + 32 + 25], 0x07) << "no active slot: the first used one";
    EXPECT_EQ(image[512 + 2 * 32 + 25], 0) << "no slot at all: the first item";
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[1024]), "entry 4");
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[1024 + 5 * 32]), "entry 9");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(disk::load32(&image[640 + 8 * i]), uint32_t(1000 * (i + 1)));
        EXPECT_EQ(disk::load32(&image[644 + 8 * i]), uint32_t(500 + i));
        EXPECT_EQ(image[928 + i], 0x10 + i);
    }
    EXPECT_EQ(0, std::memcmp(&image[512 + 480], "@Dralfen", 8)) << "the new image's own signature stays";
}

TEST(ConfigBlockLayout, FreshBlock) {
    ConfigBlock b;
    std::memset(&b, 0x11, sizeof b);
    fresh_config_block(&b);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&b);
    EXPECT_TRUE(has_signature(b));
    EXPECT_EQ(b.timeout, 10);
    EXPECT_EQ(raw[498], 0xFF);
    EXPECT_EQ(raw[499], 0xFF);
    for (int i = 504; i < 508; ++i) EXPECT_EQ(raw[i], 0xFF);
    for (int i = 0; i < 1024; ++i) {
        bool set = (i >= 480 && i < 488) || i == 496 || (i >= 498 && i < 500) || (i >= 504 && i < 508);
        if (!set) {
            ASSERT_EQ(raw[i], 0) << "byte " << i;
        }
    }
}

}  // namespace
