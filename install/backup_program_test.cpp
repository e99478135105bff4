// setup backup as a user runs it: the built program on image files with a scratch copy of
// the program directory. Backups are made of installed disks, restored after the
// partition table changed, deleted, and refused where they would not fit.
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/program_fixture.h"

namespace {

using install_testing::exists;
using install_testing::kSpt;
using install_testing::slurp;

// Adds the offsets these tests need to the install fixture. Setup runs as a separate process, so
// the tests judge it by its exit status, its output and the bytes it leaves in the image and the
// program directory.
class BackupProgram : public install_testing::InstallProgram {
protected:
    // Cuts the bytes that tracks() returns down to the first 512, the sector that holds the
    // partition table.
    std::vector<uint8_t> sector0() const {
        std::vector<uint8_t> t = tracks();
        t.resize(512);
        return t;
    }
    // The offset counts bytes from the start of an image in the scratch directory. A failed patch
    // is a fatal failure here but returns only from this helper, so the calling test runs on.
    void poke(uint32_t offset, const std::vector<uint8_t>& bytes, const std::string& image = "hd.img") {
        ASSERT_TRUE(test_support::patch_file(dir_.file(image), offset, bytes));
    }
    std::string backups() const { return prog_ + "/backups.321"; }
};

// One backup is carried through its whole life. The steps depend on each other: the second backup
// is made after the table changed, so restoring entry 0 must bring back the older table and not
// the current one.
TEST_F(BackupProgram, AddChangeRestoreDelete) {
    make_disk();
    int status;
    std::string out = setup("backup add --comment nothing", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("(state 0)"), std::string::npos) << "the kind is named: " << out;
    EXPECT_FALSE(exists(backups()));

    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> installed = sector0();
    out = setup("backup add --comment first", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find(": first"), std::string::npos) << out;
    ASSERT_TRUE(exists(backups()));

    // The partition table changes: another type, another start.
    poke(446 + 4, {0x0B});
    // Bytes 8 to 11 of the first partition entry are its start sector, low byte first: 00 10 00 00
    // is 0x1000, sector 4096.
    poke(446 + 8, {0x00, 0x10, 0x00, 0x00});
    // Without a real change here, the comparison after the restore would pass even if the restore
    // did nothing.
    ASSERT_NE(sector0(), installed);

    out = setup("backup add --comment second", &status);
    ASSERT_EQ(status, 0) << out;
    out = setup("backup list --json", &status);
    ASSERT_EQ(status, 0) << out;
    const size_t first = out.find("\"comment\": \"first\""), second = out.find("\"comment\": \"second\"");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second) << "oldest first";
    EXPECT_NE(out.find("\"total_sectors\": 302400"), std::string::npos) << out;
    EXPECT_NE(out.find("\"model\": \""), std::string::npos) << "images have identification data: " << out;

    out = setup("backup restore 0 --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("restored"), std::string::npos) << out;
    std::vector<uint8_t> now = sector0();
    // 78 bytes from 432 end at 509: the 14 bytes before the table and its four 16-byte entries,
    // stopping short of the signature at 510. The code below 432 is not compared.
    EXPECT_EQ(0, std::memcmp(&now[432], &installed[432], 78)) << "the table of the backup's time is back";
    EXPECT_EQ(now[416], 'V');
    out = setup("status --json", &status);
    EXPECT_NE(out.find("\"kind\": 3"), std::string::npos) << out;
    EXPECT_EQ(slurp(backups()).size() > 0, true);
    EXPECT_FALSE(exists(prog_ + "/hdft01.bin")) << "the product's own copy serves; no second one is made";

    out = setup("backup delete 0 --yes", &status);
    ASSERT_EQ(status, 0) << out;
    out = setup("backup list", &status);
    EXPECT_EQ(out.find(": first"), std::string::npos) << out;
    // Entries are numbered by position, so once entry 0 is deleted the second backup moves up and
    // is listed as 0.
    EXPECT_NE(out.find("0  "), std::string::npos) << out;
    EXPECT_NE(out.find(": second"), std::string::npos) << out;

    // Only one entry is left, so index 5 lies beyond the list and must be refused with status 1.
    // For an index that is not a number, any status but 0 will do.
    out = setup("backup delete 5 --yes", &status);
    EXPECT_EQ(status, 1) << out;
    out = setup("backup restore x", &status);
    EXPECT_NE(status, 0) << out;
}

// A backup restored after a removal writes over the user's own track again: a later
// removal must give the disk back bit for bit.
class RestoreAfterRemoval : public BackupProgram, public ::testing::WithParamInterface<int> {
protected:
    std::string image_sha() {
        return test_support::content_digest(disk());
    }
    // Installed on the track, backed up, removed: the disk as the user had it.
    void install_backup_remove(std::string* original) {
        make_disk();
        *original = image_sha();
        ASSERT_FALSE(original->empty());
        int status;
        std::string out = setup("install --yes --track " + std::to_string(GetParam()), &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_EQ((out = setup("backup add --comment kept", &status), status), 0) << out;
        ASSERT_EQ((out = setup("remove --yes", &status), status), 0) << out;
        ASSERT_EQ(image_sha(), *original);
        ASSERT_FALSE(exists(prog_ + "/hdft00.bin"));
    }
};

TEST_P(RestoreAfterRemoval, SavesTheTrackSoTheNextRemovalGivesItBack) {
    std::string original;
    install_backup_remove(&original);
    int status;
    std::string out = setup("backup restore 0 --yes", &status);
    ASSERT_EQ(status, 0) << out;
    // Byte 423 of the first sector of the chosen track holds the number of that track; for track 0
    // that sector is the partition table's own.
    EXPECT_EQ(tracks()[GetParam() * kSpt * 512 + 423], GetParam()) << "restored on its track";
    EXPECT_TRUE(exists(prog_ + "/hdft00.bin")) << out;
    EXPECT_TRUE(exists(prog_ + "/hdft00.sum")) << out;
    out = setup("status --json", &status);
    EXPECT_NE(out.find("\"track_copy\": 0"), std::string::npos) << out;

    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_);
    EXPECT_EQ(image_sha(), original);
    EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));
}

TEST_P(RestoreAfterRemoval, WithoutACopyWritesNothing) {
    const struct {
        const char* name;
        const char* prepare;  // in the program directory
        bool unreadableTrack;  // a sector inside the track to be saved
        const char* message;
    } cases[] = {
        {"table cannot be written", "rm -f tracks.rrl && mkdir tracks.rrl", false, "The track copy cannot be saved"},
        {"track cannot be read", "true", true, "The track copy cannot be saved"},
        // Last: the installations before need the archive. The report names the file.
        {"archive missing", "rm engprof.arh", false, "File engprof.arh, program directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string original;
        test_support::RunOptions inProg;
        inProg.cwd = prog_;
        ASSERT_EQ(test_support::run_shell("rm -fr tracks.rrl hdft* backups.*", inProg).status, 0);
        install_backup_remove(&original);
        ASSERT_EQ(test_support::run_shell(c.prepare, inProg).status, 0);
        int status;
        const std::string env =
            c.unreadableTrack ? "VAREK_FAULTS=80:r:" + std::to_string(GetParam() * kSpt + 40) + ":04" : "";
        std::string out = setup("backup restore 0 --yes", &status, env);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("The installation was aborted"), std::string::npos) << out;
        EXPECT_EQ(image_sha(), original);
        EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));
        EXPECT_FALSE(exists(prog_ + "/hdft00.sum"));
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, RestoreAfterRemoval, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return "Track" + std::to_string(i.param); });

TEST_F(BackupProgram, AnotherDiskIsAskedAboutFirst) {
    make_disk();
    int status;
    ASSERT_EQ((setup("install --yes", &status), status), 0);
    ASSERT_EQ((setup("backup add --comment mine", &status), status), 0);
    // A second disk of another size: its identification differs.
    const std::string other = dir_.file("other.img");
    ASSERT_TRUE(test_support::make_sparse(other, uint64_t(200) * 16 * 63 * 512));
    // Only the first sector is copied, so both disks show the same partition table and differ in
    // size: 201600 sectors against 302400.
    std::vector<uint8_t> mbr = sector0();
    poke(0, mbr, "other.img");
    const std::vector<uint8_t> before = slurp(other);
    // The 0 is the backup's place in the list, while --index 1 picks the second --disk, counting
    // from 0.
    const std::vector<std::string> two = {"--dir", prog_, "--disk", "hd.img", "--disk", "other.img",
                                          "backup", "restore", "0", "--index", "1"};
    // No terminal and no --yes: the question cannot be answered, nothing is written.
    std::string out = setup_with(two, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(slurp(other), before);
    std::vector<std::string> yes = two;
    yes.push_back("--yes");
    out = setup_with(yes, &status);
    // With --yes the question is still printed, and then taken as answered.
    EXPECT_NE(out.find("another disk"), std::string::npos) << "the question shows: " << out;
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(slurp(other), before);
}

// Both comments must be in the final list: a run that saved a list read before the other's change
// would lose an entry.
TEST_F(BackupProgram, TwoRunsAddingAtOnceKeepBothEntries) {
    make_disk();
    int status;
    ASSERT_EQ((setup("install --yes", &status), status), 0);
    std::string left, right;
    int leftStatus = -1, rightStatus = -1;
    // Called from two threads, so each call gets its own output string and status to write to.
    // They are read only after the join.
    auto add = [&](const char* comment, std::string* out, int* st) {
        *out = setup_with({"--dir", prog_, "--disk", "hd.img", "backup", "add", "--comment", comment}, st);
    };
    std::thread one(add, "left", &left, &leftStatus);
    add("right", &right, &rightStatus);
    one.join();
    const std::string out = left + right;
    const std::string list = setup("backup list", &status);
    EXPECT_NE(list.find(": left"), std::string::npos) << out << list;
    EXPECT_NE(list.find(": right"), std::string::npos) << out << list;
}

TEST_F(BackupProgram, DamagedBackupFileIsNamedAndNotReplaced) {
    make_disk();
    int status;
    ASSERT_EQ((setup("install --yes", &status), status), 0);
    std::ofstream(backups(), std::ios::binary) << "not a packed file at all";
    std::string out = setup("backup list --json", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("backups.321 cannot be read"), std::string::npos) << out;
    EXPECT_NE(out.find("'setup backup add' moves it aside"), std::string::npos) << "says how to go on: " << out;
    // A new backup moves it aside, says where, and starts a new list.
    out = setup("backup add", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("as backups.321.bad."), std::string::npos) << out;
    EXPECT_EQ(test_support::read_text(backups() + ".bad"), "not a packed file at all") << "kept as it was";
    out = setup("backup list", &status);
    EXPECT_NE(out.find("0  "), std::string::npos) << out;
    EXPECT_EQ(out.find("1  "), std::string::npos) << out;
    // Once more: the name taken, the next one is used.
    std::ofstream(backups(), std::ios::binary) << "damaged again";
    out = setup("backup add", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("as backups.321.bad2."), std::string::npos) << out;
    EXPECT_EQ(test_support::read_text(backups() + ".bad2"), "damaged again");
}

// A list copied from another directory beside this one's check file: every record is
// unverified, not damaged, and a restore asks first, saying so.
TEST_F(BackupProgram, RecordsTheCheckFileDoesNotListAreUnverifiedAndAskFirst) {
    make_disk();
    int status;
    ASSERT_EQ((setup("install --yes", &status), status), 0);
    ASSERT_EQ((setup("backup add --comment mine", &status), status), 0);
    const std::string stale = test_support::read_text(backups() + ".sum");
    ASSERT_EQ((setup("backup add --comment other", &status), status), 0);
    ASSERT_TRUE(test_support::write_text(backups() + ".sum", stale));  // lists the first record only
    std::string out = setup("backup list --json", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("\"damaged\": true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"unverified\": false"), std::string::npos) << out;
    EXPECT_NE(out.find("\"unverified\": true"), std::string::npos) << out;
    out = setup("backup restore 1 --yes", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("cannot be verified"), std::string::npos) << out;
    out = setup("backup restore 0 --yes", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("cannot be verified"), std::string::npos) << "the listed one asks nothing more: " << out;
}

}  // namespace

namespace {

// A comment is typed in UTF-8 and kept in the catalogue's code page, as the dialog keeps
// it, so the list reads back in UTF-8 whichever way it was added.
TEST_F(BackupProgram, CommentsAreKeptInTheCodePageAndShownInUtf8) {
    make_disk();
    ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                         test_support::read_text(prog_ + "/setup.ini") + "SetupLanguage = ger\n"));
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    // 44 characters, 88 bytes of UTF-8: it fits, one byte a character in the code page.
    std::string umlauts;
    for (int i = 0; i < 22; ++i) umlauts += "üß";
    out = setup("backup add --comment " + umlauts, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find(": " + umlauts), std::string::npos) << out;
    out = setup("backup list --json", &status);
    ASSERT_EQ(status, 0) << out;
    std::string escaped;  // ü and ß as JSON writes them
    for (int i = 0; i < 22; ++i) escaped += "\\u00fc\\u00df";
    EXPECT_NE(out.find("\"comment\": \"" + escaped + "\""), std::string::npos) << out;
    out = setup("backup list", &status);
    EXPECT_NE(out.find(": " + umlauts), std::string::npos) << out;
    out = setup("backup add --comment " + umlauts + "x", &status);
    EXPECT_EQ(status, 1) << "45 characters: " << out;

    // Code page 850 has no euro sign: refused, nothing added.
    out = setup("backup add --comment 5€", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Codepage 850"), std::string::npos) << out;
    out = setup("backup list", &status);
    EXPECT_EQ(out.find("\n1  "), std::string::npos) << out;
}

}  // namespace
