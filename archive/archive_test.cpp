/*
 * Checks archives and packed files by writing them to a scratch directory and reading them back,
 * on the stream and from memory. Most archive tests build a file through the public functions,
 * reopen it and compare what comes out; the damage tests first overwrite fields in the raw bytes.
 * Those patches rest on the layout: the member count is at byte 4, the first entry at 12, and
 * within an entry the offset is at 16, the packed size at 20, the unpacked size at 24 and the
 * method at 28.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/sysio.h"
#include "tests/support/scratch_test.h"

namespace {

using namespace test_support;

// `method` is the one asked for; archive_add may record 0 instead.
struct Member {
    const char* name;
    int method;
    Bytes data;
};

class ArchiveTest : public ScratchTest {
protected:
    // Builds an archive from the members and gives its path.
    std::string build(const std::string& file, const std::vector<Member>& members) {
        // The path comes back even after a failure. The checks are EXPECT because ASSERT can't be
        // used in a function that returns a value.
        std::string p = path(file);
        Archive* a = archive_create(p.c_str());
        EXPECT_NE(a, nullptr);
        if (!a) return p;
        for (const Member& m : members)
            EXPECT_EQ(archive_add(a, m.name, m.data.data(), int32_t(m.data.size()), m.method), 0)
                << m.name;
        EXPECT_EQ(archive_close(a), 0);
        return p;
    }

    // Extracts the member `name` with `limit` into a guarded buffer.
    Bytes extract(Archive* a, const char* name, int32_t limit, int* result) {
        // The lookup also makes the member current, which is what archive_extract unpacks. When it
        // fails, *result keeps the caller's value.
        int32_t size = archive_find(a, name);
        EXPECT_GE(size, 0) << name;
        if (size < 0) return {};
        // The same rule as in begin(): limit 0 or one above the size means the whole member.
        size_t want = size_t(limit > 0 && limit < size ? limit : size);
        // The 64 guard bytes show writes past the end, and they keep the buffer from being empty
        // for a member of no bytes.
        Bytes buf(want + 64, 0xA5);
        *result = archive_extract(a, buf.data(), limit);
        for (size_t i = want; i < buf.size(); ++i)
            if (buf[i] != 0xA5) {
                // One report is enough, so the loop ends at the first changed guard byte.
                ADD_FAILURE() << "extract wrote past " << want << " bytes";
                break;
            }
        buf.resize(want);
        return buf;
    }

    // Covers each method, noise that method 2 can't shrink, a member longer than 65535 bytes, and
    // method 7, which archive_add doesn't know and stores.
    std::vector<Member> sample() {
        return {
            {"stored", 0, text_bytes(3000)},
            {"lzss", 1, text_bytes(20000)},
            {"lzari", 2, random_bytes(5000, 1)},
            {"varek.unp", 2, text_bytes(70000)},
            {"odd", 7, text_bytes(100)},
        };
    }
};

TEST_F(ArchiveTest, MembersComeBackBitForBitOnFileAndInMemory) {
    std::vector<Member> members = sample();
    std::string p = build("a.arh", members);
    // The same file is read through the stream and then from the image, since archive_seek and
    // archive_read take different paths for the two.
    for (bool in_memory : {false, true}) {
        Archive* a = archive_open(p.c_str());
        ASSERT_NE(a, nullptr);
        if (in_memory) {
            ASSERT_EQ(archive_load(a), 0);
        }
        EXPECT_EQ(a->header[1], int32_t(members.size()));
        for (const Member& m : members) {
            // archive_extract never gives 1, so a result that wasn't set shows up.
            int r = 1;
            EXPECT_EQ(extract(a, m.name, 0, &r), m.data) << m.name << " in memory " << in_memory;
            EXPECT_EQ(r, 0);
        }
        EXPECT_EQ(archive_close(a), 0);
    }
}

TEST_F(ArchiveTest, IncompressibleMembersAreStored) {
    // Method 2 grows 100000 bytes by under 1000, well inside the margin of 8192, so it is kept.
    // Method 1 outgrows the margin on 1 MiB of noise and falls back to 0.
    std::vector<Member> members = {{"noise1", 1, random_bytes(1 << 20, 7)}, {"noise2", 2, random_bytes(100000, 8)}};
    std::string p = build("n.arh", members);
    Archive* a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        // This call fills `current`, which the next line and the extraction depend on.
        EXPECT_EQ(archive_entry_at(a, i), int32_t(members[size_t(i)].data.size()));
        EXPECT_EQ(a->current.method, members[size_t(i)].method == 1 ? 0 : 2) << "method 2 grows by under 1 %";
        int r = 1;
        EXPECT_EQ(extract(a, members[size_t(i)].name, 0, &r), members[size_t(i)].data);
    }
    archive_close(a);
}

TEST_F(ArchiveTest, DirectoryRecordsWhatWasAdded) {
    std::vector<Member> members = sample();
    std::string p = build("a.arh", members);
    Archive* a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    // With five members the directory ends at 12 + 32 * 5 = 172. The first member was written at
    // 44 and moved up by 32 with each of the four later adds.
    int32_t data_start = 12 + 32 * int32_t(members.size());
    int32_t next = data_start;
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(archive_entry_at(a, int32_t(i)), int32_t(members[i].data.size()));
        const ArchiveEntry& e = a->current;
        EXPECT_STREQ(e.name, members[i].name);
        // Method 7 must be recorded as 0, or extraction would refuse the member with -2.
        EXPECT_EQ(e.method, members[i].method == 7 ? 0 : members[i].method);
        EXPECT_EQ(e.offset, next) << "data area in the order of adding";
        if (e.method == 0) {
            EXPECT_EQ(e.packed, e.unpacked);
        }
        next += e.packed;
    }
    // The last member has to end exactly at the end of the file, with no gap and nothing left
    // over.
    EXPECT_EQ(int64_t(next), int64_t(std::filesystem::file_size(p)));
    archive_close(a);
}

TEST_F(ArchiveTest, LookupRules) {
    std::string p = build("a.arh", {{"twin", 0, {1, 2, 3}},
                                    {"twin", 0, {4, 5}},
                                    {"empty", 1, {}},
                                    {"Case", 0, {9}}});
    Archive* a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    struct Case {
        const char* name;
        int32_t expect;
    };
    const Case cases[] = {
        {"twin", 3},    // the earlier of two equal names
        {"empty", 0},   // found, but nothing to extract
        {"Case", 1},    {"case", -1},  {"CASE", -1}, {"", -1},
        {"twinx", -1},  {"twi", -1},   {"a-name-much-longer-than-sixteen", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(archive_find(a, c.name), c.expect) << c.name;
    // Four members make 4 the first index out of range. 1 << 30 would overflow when multiplied by
    // 32, but the comparison with the count comes first and gives 0.
    for (int32_t index : {-1, 4, 5, 1 << 30}) EXPECT_EQ(archive_entry_at(a, index), 0) << index;
    archive_close(a);
}

TEST_F(ArchiveTest, EmptyArchive) {
    std::string p = build("e.arh", {});
    // archive_create writes the zero header itself; without an add, archive_close has nothing to
    // write.
    EXPECT_EQ(read_file(p), Bytes(12, 0));
    for (bool in_memory : {false, true}) {
        Archive* a = archive_open(p.c_str());
        ASSERT_NE(a, nullptr);
        if (in_memory) {
            ASSERT_EQ(archive_load(a), 0);
        }
        // On the stream the loop runs zero times. In memory the seek to 12 is already refused,
        // because the image is 12 bytes long; both ways give -1.
        EXPECT_EQ(archive_find(a, "varek.unp"), -1);
        EXPECT_EQ(archive_find(a, ""), -1);
        EXPECT_EQ(archive_entry_at(a, 0), 0);
        archive_close(a);
    }
}

TEST_F(ArchiveTest, LimitDeliversExactlyThatManyBytesForEachMethod) {
    Bytes data = text_bytes(9000);
    std::string p = build("a.arh", {{"m0", 0, data}, {"m1", 1, data}, {"m2", 2, data}});
    Archive* a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    for (const char* name : {"m0", "m1", "m2"}) {
        // 4097 ends one byte into the ninth 512-byte block of the stored member, 8999 stops one
        // byte short of the end, and 20000 is cut to 9000.
        for (int32_t limit : {1, 100, 4097, 8999, 9000, 20000}) {
            int r = 1;
            Bytes out = extract(a, name, limit, &r);
            size_t n = size_t(limit < 9000 ? limit : 9000);
            EXPECT_EQ(r, 0);
            EXPECT_EQ(out, Bytes(data.begin(), data.begin() + n)) << name << " limit " << limit;
        }
    }
    // Makes "m1" the current member for the call below, so that only the limit can be the cause of
    // -1.
    int32_t n = archive_find(a, "m1");
    Bytes out(static_cast<size_t>(n));
    EXPECT_EQ(archive_extract(a, out.data(), -5), -1) << "a negative limit is refused";
    archive_close(a);
}

TEST_F(ArchiveTest, UnknownMethodGivesMinusTwoAndWritesNothing) {
    std::string p = build("a.arh", {{"x", 0, text_bytes(50)}});
    Bytes raw = read_file(p);
    // Overwrites the method of the first entry with one that extraction doesn't know.
    put32(raw, 12 + 28, 3);
    write_file(p, raw);
    Archive* a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    // The lookup still succeeds, because entry_sound leaves unknown methods to extraction.
    ASSERT_EQ(archive_find(a, "x"), 50);
    Bytes out(50, 0xA5);
    EXPECT_EQ(archive_extract(a, out.data(), 0), -2);
    EXPECT_EQ(out, Bytes(50, 0xA5));
    archive_close(a);
}

TEST_F(ArchiveTest, HeaderCountIsWrittenOnClose) {
    std::string p = path("a.arh");
    Archive* a = archive_create(p.c_str());
    ASSERT_NE(a, nullptr);
    Bytes data = text_bytes(10);
    ASSERT_EQ(archive_add(a, "one", data.data(), 10, 0), 0);
    // The add has already written the entry and the data, while the count at byte 4 still waits in
    // the handle.
    Bytes before = read_file(p);
    EXPECT_EQ(before[4], 0) << "the file keeps the old count until close";
    EXPECT_EQ(before.size(), 12u + 32u + 10u);
    ASSERT_EQ(archive_close(a), 0);
    EXPECT_EQ(read_file(p)[4], 1);
}

TEST_F(ArchiveTest, AddingToAnExistingArchive) {
    std::string p = build("a.arh", {{"first", 2, text_bytes(4000)}});
    Archive* a = archive_open_update(p.c_str());
    ASSERT_NE(a, nullptr);
    Bytes second = random_bytes(300, 5);
    // Adding moves "first" up by 32 bytes, so it can only be read back below if its offset was
    // moved too.
    ASSERT_EQ(archive_add(a, "second", second.data(), 300, 1), 0);
    ASSERT_EQ(archive_close(a), 0);
    a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    int r = 1;
    EXPECT_EQ(extract(a, "first", 0, &r), text_bytes(4000));
    EXPECT_EQ(extract(a, "second", 0, &r), second);
    archive_close(a);
}

TEST_F(ArchiveTest, AddRefusals) {
    std::string p = build("a.arh", {{"x", 0, {1}}});
    Bytes data = {1, 2, 3};
    EXPECT_EQ(archive_add(nullptr, "n", data.data(), 3, 0), -1);
    Archive* a = archive_open_update(p.c_str());
    ASSERT_NE(a, nullptr);
    // This name has 16 characters and the next one 15, which is the most that leaves room for the
    // terminating zero.
    EXPECT_EQ(archive_add(a, "sixteen-chars-xx", data.data(), 3, 0), -1) << "name too long";
    EXPECT_EQ(archive_add(a, "fifteen-chars-x", data.data(), 3, 0), 0);
    ASSERT_EQ(archive_load(a), 0);
    EXPECT_EQ(archive_load(a), 1) << "already in memory";
    EXPECT_EQ(archive_add(a, "late", data.data(), 3, 0), -1) << "held in memory";
    // The count changed by the earlier add is still written here, although the archive is now held
    // in memory.
    archive_close(a);

    // A member count the file can't hold: the directory is not rewritten.
    Bytes raw = read_file(p);
    // A directory of 1000 entries would need 12 + 32000 bytes, and the file has 80.
    put32(raw, 4, 1000);
    write_file(p, raw);
    a = archive_open_update(p.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(archive_add(a, "more", data.data(), 3, 0), -2);
    archive_close(a);
    // The whole file is compared, so neither the refused add nor the close may have written to it.
    EXPECT_EQ(read_file(p), raw);
}

TEST_F(ArchiveTest, IncompressibleDataIsStoredWhenItOutgrowsTheBuffer) {
    // 200 KiB of noise expands under method 1 by more than the 8 KiB of slack.
    Bytes noise = random_bytes(200000, 2);
    // Method 2 grows the same noise by under 2000 bytes, which stays within the margin.
    std::string p = build("a.arh", {{"noise1", 1, noise}, {"noise2", 2, noise}});
    Archive* a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(archive_entry_at(a, 0), 200000);
    EXPECT_EQ(a->current.method, 0);
    int r = 1;
    EXPECT_EQ(extract(a, "noise1", 0, &r), noise);
    EXPECT_EQ(extract(a, "noise2", 0, &r), noise);
    archive_close(a);
}

TEST_F(ArchiveTest, SeekRulesInMemory) {
    std::string p = build("a.arh", {{"x", 0, {1, 2, 3, 4}}});
    // 12 + 32 + 4 = 48 bytes, so 47 is the last position a seek accepts.
    int32_t size = int32_t(read_file(p).size());
    Archive* a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(archive_load(a), 0);
    struct Case {
        int32_t pos;
        int origin;
        int32_t result;
        int32_t then;  // position afterwards
    };
    // The order matters, as each case starts where the one before left the position: -3 from 47
    // gives 44, and then -48 from 44 is refused and leaves 44.
    const Case cases[] = {
        {5, 0, 0, 5},          {size - 1, 0, 0, size - 1}, {size, 0, -1, size - 1},
        {-1, 2, 0, size - 1},  {0, 2, -1, size - 1},       {-3, 1, 0, size - 4},
        {-size, 1, -1, size - 4}, {0, 3, -1, size - 4},     {-1, 0, -1, size - 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(archive_seek(a, c.pos, c.origin), c.result) << c.pos << "/" << c.origin;
        EXPECT_EQ(a->image_pos, c.then) << c.pos << "/" << c.origin;
    }
    uint8_t buf[16];
    // Two bytes are left from here. Reading may bring the position to the end, where a seek can't
    // go, and the next read then gives 0.
    ASSERT_EQ(archive_seek(a, size - 2, 0), 0);
    EXPECT_EQ(archive_read(a, buf, 16), 2);
    EXPECT_EQ(archive_read(a, buf, 16), 0);
    archive_close(a);
    EXPECT_EQ(archive_seek(nullptr, 0, 0), -1);
    EXPECT_EQ(archive_close(nullptr), 0);
}

TEST_F(ArchiveTest, ShortFileOpensWithZeroHeader) {
    for (size_t n : {0u, 5u, 11u}) {
        std::string p = path("short.arh");
        Bytes raw(n, 0);
        if (n > 4) raw[4] = 2;  // part of a count: the missing bytes count as zero
        write_file(p, raw);
        Archive* a = archive_open(p.c_str());
        ASSERT_NE(a, nullptr) << n;
        EXPECT_EQ(a->header[1], n > 4 ? 2 : 0);
        // With a count of 2 the scan does start, but no whole entry can be read, and that gives
        // -1.
        EXPECT_EQ(archive_find(a, "x"), -1);
        archive_close(a);
    }
    EXPECT_EQ(archive_open(path("missing.arh").c_str()), nullptr);
    EXPECT_EQ(archive_open(dir().c_str()), nullptr) << "a directory is not a file";
}

// Damaged directory entries: the reader must neither trust nor act on them.
TEST_F(ArchiveTest, DamagedEntriesAreRefused) {
    struct Case {
        const char* what;
        int field;  // byte offset in the entry
        int32_t value;
    };
    // The undamaged file has 104 bytes, with the member's 60 at offset 44, so 61 unpacked bytes is
    // the smallest excess for method 0.
    const Case cases[] = {
        {"offset past the end", 16, 100000},
        {"negative offset", 16, -4},
        {"packed size past the end", 20, 5000},
        {"negative packed size", 20, -1},
        {"method 0 with more unpacked than stored", 24, 61},
        {"negative unpacked size", 24, -100},
        {"method 1 beyond any expansion", 28, 1},
        {"method 2 beyond any expansion", 28, 2},
    };
    for (const Case& c : cases) {
        std::string p = build("d.arh", {{"m", 0, text_bytes(60)}});
        Bytes raw = read_file(p);
        put32(raw, 12 + size_t(c.field), c.value);
        // The method alone would pass, since 60 / 9 is 6 and 6 <= 60. With this size the quotients
        // are 238609292 for method 1 and 16777215 for method 2, far above what 60 stored bytes
        // allow.
        if (c.field == 28) put32(raw, 12 + 24, 0x7FFFFFF0);  // with an absurd unpacked size
        write_file(p, raw);
        Archive* a = archive_open(p.c_str());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(archive_find(a, "m"), -1) << c.what;
        EXPECT_EQ(archive_entry_at(a, 0), -1) << c.what;
        uint8_t out[64];
        // The failed lookups left the damaged entry in `current`, so this shows that begin()
        // checks it again.
        EXPECT_EQ(archive_extract(a, out, 0), -1) << c.what;
        ASSERT_EQ(archive_load(a), 0);
        EXPECT_EQ(archive_find(a, "m"), -1) << c.what << " in memory";
        archive_close(a);
    }
}

TEST_F(ArchiveTest, HugeMemberCountEndsAtTheFileEnd) {
    std::string p = build("a.arh", {{"m", 0, {7}}});
    Bytes raw = read_file(p);
    put32(raw, 4, 0x7FFFFFFF);
    write_file(p, raw);
    Archive* a = archive_open(p.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(archive_find(a, "m"), 1);
    // After the one entry only the member's single byte is left, so the second read falls short
    // and ends the scan.
    EXPECT_EQ(archive_find(a, "absent"), -1);
    // This index is below the count, so the range check lets it through; the guard against
    // overflow of the entry's position gives -1.
    EXPECT_EQ(archive_entry_at(a, 0x7FFFFFFE), -1);
    archive_close(a);
}

class PackedFileTest : public ScratchTest {};

TEST_F(PackedFileTest, RoundTrip) {
    // An empty vector may have a null data(), which packed_file_write accepts with length 0.
    const Bytes inputs[] = {{}, {0}, text_bytes(1), text_bytes(513), text_bytes(32768),
                            Bytes(70000, 0)};
    for (const Bytes& in : inputs) {
        std::string p = path("track.bin");
        ASSERT_EQ(packed_file_write(p.c_str(), in.data(), int32_t(in.size())), 0) << in.size();
        Bytes raw = read_file(p);
        // 6 header bytes and the 4 length bytes that start the stream are there even for an empty
        // input.
        ASSERT_GE(raw.size(), 10u);
        EXPECT_EQ(raw[0], 0x55);
        EXPECT_EQ(raw[1], 0xAA);
        // The header's length is little-endian, unlike the one in the stream, so a swapped byte
        // order in either would show.
        uint32_t l = raw[2] | raw[3] << 8 | raw[4] << 16 | uint32_t(raw[5]) << 24;
        uint32_t be = uint32_t(raw[6]) << 24 | raw[7] << 16 | raw[8] << 8 | raw[9];
        EXPECT_EQ(l, in.size());
        EXPECT_EQ(be, in.size()) << "the stream repeats the length, high byte first";
        uint8_t* data = nullptr;
        int32_t length = -1;
        ASSERT_EQ(packed_file_read(p.c_str(), &data, &length), 0);
        EXPECT_EQ(Bytes(data, data + length), in);
        sys::release(data);
    }
    EXPECT_EQ(read_file(path("track.bin")).size() > 10, true);
    ASSERT_EQ(packed_file_write(path("empty.bin").c_str(), nullptr, 0), 0);
    // Magic, length 0 and the stream's own length 0, with no coded data behind them.
    EXPECT_EQ(read_file(path("empty.bin")), (Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PackedFileTest, BadFiles) {
    Bytes good;
    {
        Bytes in = text_bytes(3000);
        ASSERT_EQ(packed_file_write(path("g").c_str(), in.data(), 3000), 0);
        good = read_file(path("g"));
    }
    Bytes swapped = good;
    std::swap(swapped[0], swapped[1]);
    Bytes absurd = good;
    // 0x7FFFFFF0 still fits int32_t, so only the check against the stored size can refuse it. The
    // -1 below reads as 0xFFFFFFFF and fails the check before that.
    put32(absurd, 2, 0x7FFFFFF0);
    Bytes negative = good;
    put32(negative, 2, -1);
    struct Case {
        const char* what;
        Bytes raw;
        int expect;
    };
    const Case cases[] = {
        {"magic bytes swapped", swapped, 2},
        {"only the header", Bytes(good.begin(), good.begin() + 6), 2},
        {"shorter than the header", Bytes(good.begin(), good.begin() + 3), 2},
        {"empty file", {}, 2},
        {"length no stream of this size reaches", absurd, 2},
        {"negative length", negative, 2},
    };
    for (const Case& c : cases) {
        write_file(path("bad"), c.raw);
        // Both outputs start with values a failed read must not leave behind; the pointer is never
        // followed.
        uint8_t* data = reinterpret_cast<uint8_t*>(1);
        int32_t length = 5;
        EXPECT_EQ(packed_file_read(path("bad").c_str(), &data, &length), c.expect) << c.what;
        EXPECT_EQ(data, nullptr) << c.what;
        EXPECT_EQ(length, 0) << c.what;
    }
    uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(packed_file_read(path("missing").c_str(), &data, &length), 1);

    // A truncated stream still gives a buffer of the full length.
    write_file(path("cut"), Bytes(good.begin(), good.begin() + 20));
    // 14 stream bytes are left behind the header. The claimed 3000 passes the size check, since
    // 3000 / 128 is 23 and 14 + 32 is 46, so this is no error although the data is incomplete.
    ASSERT_EQ(packed_file_read(path("cut").c_str(), &data, &length), 0);
    EXPECT_EQ(length, 3000);
    sys::release(data);
}

TEST_F(PackedFileTest, DataThatDoesNotShrinkIsStillPacked) {
    // The output buffer has n + n / 8 + 64 bytes: 65 for a single byte, where the constant does
    // the work, and 45064 for 40000.
    for (size_t n : {1u, 7u, 512u, 40000u}) {
        Bytes noise = random_bytes(n, uint32_t(n));
        ASSERT_EQ(packed_file_write(path("n.bin").c_str(), noise.data(), int32_t(n)), 0) << n;
        uint8_t* data = nullptr;
        int32_t length = 0;
        ASSERT_EQ(packed_file_read(path("n.bin").c_str(), &data, &length), 0);
        EXPECT_EQ(Bytes(data, data + length), noise);
        sys::release(data);
    }
    Bytes old = {1, 2, 3};
    // Packing succeeds and creating the file fails, which gives 1 rather than 3.
    EXPECT_EQ(packed_file_write(path("no/such/dir").c_str(), old.data(), 3), 1);
}

}  // namespace
