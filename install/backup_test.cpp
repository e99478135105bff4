// Settings backups without a program around them: the record, the order of the list, the
// file and what a damaged one gives, and the details the dialog shows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "archive/archive.h"
#include "install/backup.h"
#include "install/track_backup.h"
#include "disk/records.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_port.h"

namespace {

using install::BackupEntry;
using install::TTrackCollection;
using test_support::ScratchDir;

// Zeroes the whole record before stamping it, so the parts a test does not set are equal in any
// two entries and whole records can be compared with memcmp.
std::unique_ptr<BackupEntry> entry(int32_t created, const char* comment) {
    auto e = std::make_unique<BackupEntry>();
    std::memset(e.get(), 0, sizeof *e);
    install::stamp_backup(e.get(), comment, created);
    return e;
}

TEST(Backup, FileNameComesFromTheVersion) { EXPECT_EQ(install::backup_file_name(), "backups.321"); }

TEST(Backup, ListIsOrderedByCreationTimeAndKeepsTies) {
    TTrackCollection c;
    // insert returns the position the entry was given. The list goes from b to a, b, then a, b, c,
    // and the negative time lands in front of them all.
    EXPECT_EQ(c.insert(entry(2000, "b")), 0);
    EXPECT_EQ(c.insert(entry(1000, "a")), 0);
    EXPECT_EQ(c.insert(entry(2000, "c")), 2) << "same second: behind the older one";
    EXPECT_EQ(c.insert(entry(-5, "before 1970")), 0) << "times compare as signed numbers";
    const char* order[] = {"before 1970", "a", "b", "c"};
    ASSERT_EQ(c.count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.at(i)->comment(), order[i]);
    // Position 1 holds "a" at this point. Taking it out moves "b" down from 2 to 1 and leaves
    // three entries, so position 7 has nothing to give.
    c.remove(1);
    EXPECT_EQ(c.at(1)->comment(), "b");
    EXPECT_EQ(c.at(7), nullptr);
}

TEST(Backup, ListTextIsTheTimeThenTheCommentCutTo44) {
    // The list text shows the time in the local zone. Without a fixed zone the expected 08:00:00
    // would hold only on some machines.
    test_support::EnvVarGuard utc("TZ", "UTC");
    // The comment is 48 characters long: forty digits and eight letters. The last four, EFGH, are
    // lost, and the full text is 24 characters of time, a colon, a blank and 44 of comment, 70 in
    // all.
    auto e = entry(1800000000, "0123456789012345678901234567890123456789ABCDEFGH");
    EXPECT_STREQ(e->text, "Fri Jan 15 08:00:00 2027: 0123456789012345678901234567890123456789ABCD");
    EXPECT_EQ(e->createdAt(), 1800000000);
    EXPECT_EQ(e->comment().size(), 44u);
}

// GoogleTest builds a new fixture object for each test, so no test finds a backup or check file
// left by another.
class BackupFile : public ::testing::Test {
protected:
    std::string file() const { return dir_.file("backups.321"); }
    ScratchDir dir_;
};

TEST_F(BackupFile, SavedEntriesReadBackInOrder) {
    TTrackCollection c;
    for (int i = 0; i < 3; ++i) {
        auto e = entry(100 * (3 - i), ("n" + std::to_string(i)).c_str());
        e->state[0] = uint8_t(i);
        e->disk[511] = uint8_t(0x40 + i);
        c.insert(std::move(e));
    }
    ASSERT_EQ(c.save(file().c_str()), 0);
    uint8_t* raw = nullptr;
    int32_t length = 0;
    ASSERT_EQ(packed_file_read(file().c_str(), &raw, &length), 0);
    EXPECT_EQ(length, 3 * 4708);
    std::free(raw);

    TTrackCollection back;
    ASSERT_EQ(back.load(file().c_str()), 0);
    ASSERT_EQ(back.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, std::memcmp(back.at(i), c.at(i), sizeof(BackupEntry)));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"backups.321", "backups.321.sum"})) << "no temporary file left";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(back.unverified(i));
}

TEST_F(BackupFile, DamagedFileGivesAnEmptyListAndIsNeverWrittenOver) {
    // Two kinds of damage: bytes that are no packed file, and a file with nothing in it. An empty
    // file counts as unreadable too, unlike a missing one.
    for (const std::string& bytes : {std::string("hello, world"), std::string()}) {
        SCOPED_TRACE(bytes);
        std::ofstream(file(), std::ios::binary) << bytes;
        TTrackCollection c;
        c.load(file().c_str());
        EXPECT_EQ(c.count(), 0);
        EXPECT_TRUE(c.unreadable());
        // The new entry gives save something to write, so the refusal comes from the unreadable
        // mark and not from an empty list. Code 4 is the one backup_save_reason names
        // "Backup.unreadable!".
        c.insert(entry(5, "new"));
        EXPECT_EQ(c.save(file().c_str()), 4) << "the entries it may hold are not replaced";
        std::ifstream in(file(), std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
    }
    // A record cut short counts for nothing; whole records before it stay.
    std::string partial(4708 + 100, 'z');
    // 4808 bytes make one whole record and 100 bytes of a second, so one entry is expected. This
    // file has no check file beside it, and load accepts it all the same.
    ASSERT_EQ(packed_file_write(file().c_str(), partial.data(), int32_t(partial.size())), 0);
    TTrackCollection c;
    EXPECT_EQ(c.load(file().c_str()), 0);
    EXPECT_EQ(c.count(), 1);
    // The record is filled with the letter z and has no zero byte of its own, so the end of the
    // text must have been put there by load.
    EXPECT_EQ(c.at(0)->text[71], 0) << "its text ends inside the field";
    TTrackCollection missing;
    EXPECT_NE(missing.load(dir_.file("none").c_str()), 0);
    EXPECT_EQ(missing.count(), 0);
    EXPECT_FALSE(missing.unreadable()) << "no file yet is no damage";
}

TEST_F(BackupFile, FileCutShortNeverGivesARecordToRestore) {
    TTrackCollection two;
    for (int i = 0; i < 2; ++i) {
        auto e = entry(i + 1, "x");
        disk::store32(e->state, 3);  // made of an installed product
        for (size_t k = 4; k < sizeof e->state; ++k) e->state[k] = uint8_t(k * 31 + i);
        two.insert(std::move(e));
    }
    ASSERT_EQ(two.save(file().c_str()), 0);
    std::ifstream in(file(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t cut : {whole.size() / 2, whole.size() - 1, size_t(7)}) {
        SCOPED_TRACE(cut);
        std::ofstream(file(), std::ios::binary) << whole.substr(0, cut);
        TTrackCollection c;
        c.load(file().c_str());
        for (int i = 0; i < c.count(); ++i)
            EXPECT_TRUE(c.unverified(i) || !c.at(i)->usable() ||
                        std::memcmp(c.at(i), two.at(i), sizeof(BackupEntry)) == 0)
                << "record " << i << " is either whole or refused";
    }
}

TEST_F(BackupFile, ChangedRecordIsToldByTheCheckFile) {
    TTrackCollection c;
    c.insert(entry(1, "a"));
    c.insert(entry(2, "b"));
    ASSERT_EQ(c.save(file().c_str()), 0);
    uint8_t* raw = nullptr;
    int32_t length = 0;
    ASSERT_EQ(packed_file_read(file().c_str(), &raw, &length), 0);
    raw[4708 + 1000] ^= 0x01;  // one bit of the second record's disk record
    ASSERT_EQ(packed_file_write(file().c_str(), raw, length), 0);
    std::free(raw);
    TTrackCollection back;
    ASSERT_EQ(back.load(file().c_str()), 0);
    ASSERT_EQ(back.count(), 2);
    EXPECT_FALSE(back.unverified(0));
    EXPECT_TRUE(back.unverified(1));
    // Saved again, the damaged record is kept as it is and still told apart.
    ASSERT_EQ(back.save(file().c_str()), 0);
    TTrackCollection again;
    ASSERT_EQ(again.load(file().c_str()), 0);
    EXPECT_FALSE(again.unverified(0));
    EXPECT_TRUE(again.unverified(1));
}

TEST_F(BackupFile, FailedSaveLeavesTheOldFile) {
    TTrackCollection one;
    one.insert(entry(1, "kept"));
    ASSERT_EQ(one.save(file().c_str()), 0);
    std::ifstream in(file(), std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Nothing can be created beside a name in a directory that does not exist.
    TTrackCollection c;
    c.insert(entry(2, "lost"));
    // A file that cannot be created gives 1, the same code as the directory case below, where the
    // name exists but cannot be replaced.
    EXPECT_EQ(c.save(dir_.file("no/such/backups.321").c_str()), 1);
    EXPECT_STREQ(install::backup_save_reason(1), "Backup.openfile!");
    EXPECT_STREQ(install::backup_save_reason(2), "Backup.corrupted!");
    EXPECT_STREQ(install::backup_save_reason(3), "Backup.no_memory!");
    EXPECT_STREQ(install::backup_save_reason(4), "Backup.unreadable!");
    // A directory in the file's place cannot be renamed over.
    const std::string dirTarget = dir_.file("adir");
    ASSERT_EQ(mkdir(dirTarget.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dirTarget + "/x").c_str(), 0755), 0);
    EXPECT_EQ(c.save(dirTarget.c_str()), 1);
    std::ifstream again(file(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
}

TEST(Backup, DetailsAsTheDialogShowsThem) {
    EXPECT_EQ(install::backup_details(nullptr, "n/a").chs, "");
    auto e = entry(1, "x");
    // The disk record starts with cylinders, heads, sectors and the total as 32-bit numbers at
    // offsets 0, 4, 8 and 12.
    disk::store32(e->disk, 1024);
    disk::store32(e->disk + 4, 255);
    disk::store32(e->disk + 8, 63);
    disk::store32(e->disk + 12, 0);  // no total: cylinders x heads x sectors
    install::BackupDetails d = install::backup_details(e.get(), "n/a");
    EXPECT_EQ(d.chs, "1024/255/63");
    // 1024 x 255 x 63 = 16450560 sectors, right-aligned in ten columns. Divided by 2048 that is
    // 8032.5 megabytes, shown as 8032 in seven columns.
    EXPECT_EQ(d.sectors, "  16450560");
    EXPECT_EQ(d.megabytes, "   8032");
    // Byte 21 is still zero, so there is no identification data to read and the text given by the
    // caller stands in for both names.
    EXPECT_EQ(d.model, "n/a");
    EXPECT_EQ(d.serial, "n/a");

    // A total that is not zero wins over the geometry: 4194304 / 2048 = 2048 megabytes, although
    // the cylinders, heads and sectors are unchanged.
    disk::store32(e->disk + 12, 4194304);
    e->disk[21] = 1;  // identification data present
    // ATA identification data keeps the first character of each pair in the high byte of its word,
    // so the two are stored swapped. Word 10 lies at bytes 44 and 45.
    auto word = [&](int w, const char* two) {
        e->disk[24 + 2 * w] = uint8_t(two[1]);
        e->disk[24 + 2 * w + 1] = uint8_t(two[0]);
    };
    const std::string serial = std::string(22, ' ').substr(0, 18) + "SN";  // 20 characters
    for (int i = 0; i < 10; ++i) word(10 + i, serial.substr(2 * size_t(i), 2).c_str());
    const std::string model = "QEMU HARDDISK" + std::string(27, ' ');
    for (int i = 0; i < 20; ++i) word(27 + i, model.substr(2 * size_t(i), 2).c_str());
    d = install::backup_details(e.get(), "n/a");
    EXPECT_EQ(d.sectors, "   4194304");
    EXPECT_EQ(d.megabytes, "   2048");
    // The model keeps the blanks that fill it to 40 characters, while the serial number loses the
    // 18 blanks in front of it.
    EXPECT_EQ(d.model, model);
    EXPECT_EQ(d.serial, "SN");
}

}  // namespace

namespace {

// An unverified record asks before anything else, saying so; No ends the restore before a
// disk is looked at, and a record that is no installed product is refused outright.
TEST(Backup, UnverifiedRecordAsksFirstAndNoEndsTheRestore) {
    test_support::TestCatalogues texts({{"Backup.unverified?", "unverified?"}, {"Backup.bad_entry", "bad"}});
    auto e = entry(1, "x");
    disk::store32(e->state, 3);  // made of an installed product
    test_support::ScratchDir dir;
    install::TrackTable tracks{dir.places()};
    test_support::ScriptedPort no{texts};
    no.answers = {cmNo};
    EXPECT_TRUE(install::restore_backup(tracks, no, *e, disk::DiskHandle(), true).is_stopped());
    ASSERT_EQ(no.shown.size(), 1u);
    EXPECT_EQ(no.shown[0].text, "unverified?");
    EXPECT_EQ(no.shown[0].flags & 3, mfConfirmation);

    disk::store32(e->state, 0);
    test_support::ScriptedPort any{texts};
    EXPECT_TRUE(install::restore_backup(tracks, any, *e, disk::DiskHandle(), true).is("Backup.bad_entry"));
    ASSERT_EQ(any.shown.size(), 1u);
    EXPECT_EQ(any.shown[0].text, "bad");
}

}  // namespace
