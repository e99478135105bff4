/*
 * Pins the byte layout of on-disk and BIOS records, so that a change to a structure or a packing
 * helper fails here instead of on a disk. Values go through the helpers or records into zeroed
 * buffers, which are compared with bytes and offsets written out as literals; some are also read
 * back through the matching loader. Where a whole buffer is compared, a stray write beside the
 * field fails too. The tests share no state and need no order.
 */
#include "disk/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disk/undo_records.h"
#include "disk/varek_records.h"
#include "platform/bios_records.h"

namespace {

using namespace disk;

TEST(Records, LittleEndianAtAnyOffset) {
    uint8_t b[7] = {};
    // Offsets 1 and 5 are odd, so neither store may rely on alignment; b[0] must stay 0, which
    // shows that nothing is written in front of the target.
    store32(b + 1, 0x12345678);
    store16(b + 5, 0xBEEF);
    const uint8_t want[7] = {0, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE};
    EXPECT_EQ(0, memcmp(b, want, 7));
    EXPECT_EQ(0x12345678u, load32(b + 1));
    EXPECT_EQ(0xBEEF, load16(b + 5));

}

// The packed bytes are head, then sector with the cylinder's bits 8-9 on top, then the cylinder's
// low eight bits. With 255 heads and 63 sectors a cylinder has 16065 sectors, so LBA 16065 is
// cylinder 1, head 0, sector 1; sectors count from 1, and a sector of 0 appears only without a
// geometry.
TEST(Records, ChsPackingTable) {
    struct Case {
        uint32_t lba, heads, spt;
        uint8_t packed[3];
        ChsAddress address;
    } cases[] = {
        {0, 255, 63, {0, 1, 0}, {0, 0, 1}},
        {62, 255, 63, {0, 63, 0}, {0, 0, 63}},
        {63, 255, 63, {1, 1, 0}, {0, 1, 1}},
        {16065, 255, 63, {0, 1, 1}, {1, 0, 1}},
        // Cylinder 1023: its high bits go to bits 6-7 of the sector byte.
        {1023u * 16065 + 254 * 63 + 62, 255, 63, {254, 0xFF, 0xFF}, {1023, 254, 63}},
        // Cylinder 1024 wraps to 0 in three bytes.
        {1024u * 16065, 255, 63, {0, 1, 0}, {0, 0, 1}},
        {300, 16, 0, {0, 0, 0}, {0, 0, 0}},  // no geometry: zeros
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        PackedChs p = pack_lba(c.lba, c.heads, c.spt);
        EXPECT_EQ(0, memcmp(p.b, c.packed, 3));
        ChsAddress a = unpack_chs(p);
        EXPECT_EQ(c.address.cylinder, a.cylinder);
        EXPECT_EQ(c.address.head, a.head);
        EXPECT_EQ(c.address.sector, a.sector);
    }
}

// A table entry as a partitioning tool wrote it: active FAT16 from 63 for 1,028,097
// sectors, ending at cylinder 63 head 254 sector 63.
TEST(Records, PartitionEntryReadsAndWritesTheStandardLayout) {
    std::vector<uint8_t> sector(512, 0);
    const uint8_t raw[16] = {0x80, 1, 1, 0, 0x06, 254, 63, 63, 63, 0, 0, 0, 0x01, 0xB0, 0x0F, 0};
    // Entries are 16 bytes from offset 446, so this fills entry 1 and leaves entry 0 zero for the
    // empty() check below.
    memcpy(&sector[446 + 16], raw, 16);
    sector[510] = 0x55;
    sector[511] = 0xAA;

    EXPECT_TRUE(has_boot_signature(sector.data()));
    PartitionEntry e = table_entry(sector.data(), 1);
    EXPECT_EQ(kBootActive, e.boot);
    EXPECT_EQ(0x06, e.type);
    EXPECT_EQ(63u, e.start.get());
    EXPECT_EQ(1028097u, e.count.get());
    EXPECT_TRUE(table_entry(sector.data(), 0).empty());

    PartitionEntry made{};
    // The second argument is the last sector, not the one behind it: 63 + 1028097 - 1 = 1028159,
    // which is 64 * 16065 - 1 and so cylinder 63, head 254, sector 63.
    made.setChs(63, 63 + 1028097 - 1, 255, 63);
    made.boot = kBootActive;
    made.type = 0x06;
    made.start.set(63);
    made.count.set(1028097);
    std::vector<uint8_t> out(512, 0);
    set_table_entry(out.data(), 1, made);
    set_boot_signature(out.data());
    // Equality of all 512 bytes shows that the two setters touch only entry 1 and the signature.
    EXPECT_EQ(sector, out);

    // Clearing the table must leave the signature bytes behind it in place.
    clear_table(out.data());
    for (int i = 0; i < kTableEntries; ++i) EXPECT_TRUE(table_entry(out.data(), i).empty());
    EXPECT_TRUE(has_boot_signature(out.data()));
    out[511] = 0;
    EXPECT_FALSE(has_boot_signature(out.data()));
}

TEST(Records, LoaderBlockAndTrackSlotFieldsLieWhereTheyAreRead) {
    uint8_t sector[512] = {};
    LoaderBlockRecord block{'V', 'D', 1, 12, {}, 0, 1};
    block.bodySize.set(0x1234);
    // The literal offsets below put the block at 416 with its 16-bit body size at 420, independent
    // of the constant used for storing.
    store_record(sector + kLoaderBlockOffset, block);
    EXPECT_EQ('V', sector[416]);
    EXPECT_EQ(12, sector[419]);
    EXPECT_EQ(0x1234, load16(sector + 420));
    EXPECT_EQ(1, sector[423]);

    std::vector<uint8_t> table(2 * sizeof(TrackSlot), 0);
    TrackSlot slot{};
    slot.marker.set(kTrackSlotCurrent);
    slot.installId.set(0xCAFEF00D);
    // Storing into the second slot checks the slot size as well as the fields: it must begin at
    // 516, with the marker first and the install id 504 bytes in.
    store_record(&table[sizeof(TrackSlot)], slot);
    EXPECT_EQ(0xBB44, load16(&table[516]));
    EXPECT_EQ(0xCAFEF00Du, load32(&table[516 + 504]));
    EXPECT_EQ(kTrackSlotCurrent, load_record<TrackSlot>(&table[516]).marker.get());
}

// Each field, set through its record, lands at the place the other side reads it from:
// the BIOS, an older tool, a file written by an earlier version.
TEST(Records, FieldsLieAtTheirPlaces) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each starts from
        // a zeroed record, since any other nonzero byte would break the comparison of the whole
        // buffer.
        void (*fill)(uint8_t* at);  // sets one field to 0x11223344 (or its low half)
        size_t offset;
        size_t bytes;
    } cases[] = {
        {"packet count", [](uint8_t* at) {
             vpc::DiskAddressPacket r{};
             r.count.set(0x3344);
             store_record(at, r);
         }, 2, 2},
        {"packet segment", [](uint8_t* at) {
             vpc::DiskAddressPacket r{};
             r.segment.set(0x3344);
             store_record(at, r);
         }, 6, 2},
        {"packet LBA", [](uint8_t* at) {
             vpc::DiskAddressPacket r{};
             r.lbaLow.set(0x11223344);
             store_record(at, r);
         }, 8, 4},
        {"drive parameters total", [](uint8_t* at) {
             vpc::DriveParameters r{};
             r.totalLow.set(0x11223344);
             store_record(at, r);
         }, 16, 4},
        {"drive parameters sector size", [](uint8_t* at) {
             vpc::DriveParameters r{};
             r.bytesPerSector.set(0x3344);
             store_record(at, r);
         }, 24, 2},
        {"undo sequence", [](uint8_t* at) {
             UndoFileHead r{};
             r.sequence.set(0x11223344);
             store_record(at, r);
         }, 8, 4},
        {"undo time", [](uint8_t* at) {
             UndoFileHead r{};
             r.time.set(0x11223344);
             store_record(at, r);
         }, 16, 4},
        {"undo run count", [](uint8_t* at) {
             UndoRunHead r{};
             r.count.set(0x11223344);
             store_record(at, r);
         }, 4, 4},
        {"configuration block record offset", [](uint8_t* at) {
             ConfigBlock r{};
             r.recordOffset = 0x3344;
             store_record(at, r);
         }, 508, 2},
        {"install record id marker", [](uint8_t* at) {
             InstallRecord r{};
             r.idPresent = 0x3344;
             store_record(at, r);
         }, 16, 2},
    };
    // A two-byte case compares only the first two bytes, 44 33, which is 0x3344 in little-endian
    // order; hence the low half in the fills.
    const uint8_t le[4] = {0x44, 0x33, 0x22, 0x11};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 2048 bytes leave room behind the largest record stored here, the 1024-byte configuration
        // block.
        std::vector<uint8_t> buffer(2048, 0);
        c.fill(buffer.data());
        std::vector<uint8_t> want(2048, 0);
        std::memcpy(&want[c.offset], le, c.bytes);
        EXPECT_EQ(buffer, want);
    }
    // The places the font area is cut at: characters 32 and 224 of a 4096-byte file.
    EXPECT_EQ(kFontGlyphAt(kFontAreaFirst), 512u);
    // 4096 bytes for 256 characters make 16 bytes a glyph: 32 * 16 = 512 and 224 * 16 = 3584.
    EXPECT_EQ(kFontGlyphAt(kFontLineDrawingEnd), 3584u);
    // The signature lies 480 bytes into the configuration block, so the sum holds only if the
    // block starts at 512 in the image.
    EXPECT_EQ(kImageConfigOffset + kConfigSignatureOffset, 992u);
}

}  // namespace
