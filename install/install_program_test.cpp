// setup install and setup remove as a user runs them: the built program on image files,
// with a scratch copy of the program directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/codec.h"
#include "boot/bootcode.h"
#include "disk/records.h"
#include "tests/support/program_fixture.h"

namespace {

using namespace install_testing;
using disk::load32;

// One layout to install: the track that takes the product, and whether the body is long enough to
// need a second run of sectors.
struct TrackCase {
    const char* name;
    int track;
    bool big;  // a body that reaches past B+9
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

// Adds the case parameter to the InstallProgram fixture. The fixture's `image_` is the disk as it
// was before the installation, and the tests compare tracks() against it.
class InstallOnTrack : public InstallProgram, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(InstallOnTrack, LaysOutTheTrackAndRemovesBitForBit) {
    const int t = GetParam().track;
    const uint32_t B = uint32_t(t) * kSpt;
    if (GetParam().big) use_big_product();
    make_disk();
    int status;
    std::string out = setup("install --yes --track " + std::to_string(t), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("on track " + std::to_string(t)), std::string::npos) << out;

    std::vector<uint8_t> now = tracks();
    const uint8_t* loader = &now[B * 512];
    EXPECT_EQ(loader[416], 'V');
    EXPECT_EQ(loader[417], 'D');
    EXPECT_EQ(loader[418], 1);
    EXPECT_EQ(loader[423], t);
    const uint32_t total = loader[419], m = loader[420] | loader[421] << 8;
    EXPECT_EQ(total, (m - 1) / 512 + 5);
    EXPECT_EQ(total > 9, GetParam().big);
    // The disk's own partition table and signature area stay.
    EXPECT_EQ(0, std::memcmp(loader + 432, &image_[432], 80));
    if (t == 1) {
        EXPECT_EQ(0, std::memcmp(&now[0], loader, 512)) << "sector 0 carries the loader too";
    }
    EXPECT_EQ(0, std::memcmp(&now[(B + 1) * 512 + 480], "@Dralfen", 8));
    EXPECT_EQ(0, std::memcmp(&now[(B + 3) * 512 + 508], "XCFG", 4));
    EXPECT_EQ(0, std::memcmp(&now[(B + 9) * 512], &image_[(B + 9) * 512], 512)) << "B+9 is never written";

    out = setup("status --json", &status);
    EXPECT_NE(out.find("\"kind\": 3, \"track\": " + std::to_string(t)), std::string::npos) << out;
    EXPECT_NE(out.find("\"track_copy\": 0"), std::string::npos) << out;

    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("has been removed"), std::string::npos) << out;
    // Both tracks come back bit for bit: on track 1 the check data beside the copy gives
    // sector 0 its own boot code back.
    EXPECT_EQ(tracks(), image_);
    EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));
    EXPECT_FALSE(exists(prog_ + "/hdft00.sum"));

    // Twice: nothing of the product is left to remove.
    out = setup("remove --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Varek is not installed"), std::string::npos) << out;
}

// Both tracks are paired with both body sizes, since the short body leaves the second run
// untested. The last argument turns each case's name into the test's name, so the names must be
// unique and made of characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Tracks, InstallOnTrack, ::testing::Values(TrackCase{"Track0", 0, false}, TrackCase{"Track1", 1, false},
                                                           TrackCase{"Track0LongBody", 0, true},
                                                           TrackCase{"Track1LongBody", 1, true}),
                         [](const ::testing::TestParamInfo<TrackCase>& i) { return std::string(i.param.name); });

TEST_F(InstallProgram, ReinstallKeepsConfigurationAndFirstCopy) {
    make_disk();
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> copy = slurp(prog_ + "/hdft00.bin");
    const std::vector<uint8_t> first = tracks();

    // Varek's own configuration changes on the disk between the installations.
    {
        using test_support::patch_file;
        ASSERT_TRUE(patch_file(disk(), 512, {'L', 'i', 'n', 'u', 'x', 0}));  // boot entry 0
        ASSERT_TRUE(patch_file(disk(), 512 + 496, {0x1e, 0x00}));          // timeout
        ASSERT_TRUE(patch_file(disk(), 1024 + 40, {0x42}));                // a later boot entry
        ASSERT_TRUE(patch_file(disk(), 1536 + 100, {'m', 'i', 'n', 'e'}));   // settings
    }
    const std::vector<uint8_t> changed = tracks();
    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> second = tracks();
    EXPECT_EQ(0, std::memcmp(&second[512], &changed[512], 508)) << "block bytes 0-507";
    EXPECT_EQ(0, std::memcmp(&second[1024], &changed[1024], 512)) << "block sector 2";
    EXPECT_EQ(0, std::memcmp(&second[1536], &changed[1536], 512)) << "settings";
    EXPECT_EQ(0, std::memcmp(&second[1020], &first[1020], 4)) << "record offset from the image";
    // The same installation number, so the first copy still belongs to it.
    EXPECT_EQ(0, std::memcmp(&second[0], &first[0], 512));
    EXPECT_EQ(slurp(prog_ + "/hdft00.bin"), copy);

    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_);
}

TEST_F(InstallProgram, FirstPartitionAtSector63LeavesRoomOnTrack0) {
    make_disk(63);
    int status;
    std::string out = setup("install --yes --track 0", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(tracks()[416], 'V');
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_);
}

TEST_F(InstallProgram, InstallOverAnEditorBlockKeepsItsConfiguration) {
    // A configuration block that the partition editor wrote on a disk without the
    // product: "@Dralfen", no install record (kind 2), a boot entry, a partition item in
    // its second sector and settings.
    make_disk();
    for (size_t i = 512; i < 4 * 512; ++i) image_[i] = 0;
    std::memcpy(&image_[512], "Other system", 12);
    std::memcpy(&image_[512 + 480], "@Dralfen", 8);
    image_[1024 + 7] = 0x06;
    std::memcpy(&image_[1536 + 20], "my settings", 11);
    std::memcpy(&image_[1536 + 508], "XCFG", 4);
    ASSERT_TRUE(test_support::patch_file(disk(), 512, std::vector<uint8_t>(&image_[512], &image_[4 * 512])));
    int status;
    std::string out = setup("status --json", &status);
    ASSERT_NE(out.find("\"kind\": 2"), std::string::npos) << out;

    out = setup("install --yes --track 0", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> now = tracks();
    EXPECT_EQ(0, std::memcmp(&now[512], &image_[512], 508)) << "block bytes 0-507";
    EXPECT_NE(load32(&now[512 + 508]) & 0xFFFF, 0u) << "the new image's record offset";
    EXPECT_EQ(0, std::memcmp(&now[1024], &image_[1024], 512)) << "block sector 2";
    EXPECT_EQ(0, std::memcmp(&now[1536], &image_[1536], 512)) << "settings";
    out = setup("status --json", &status);
    EXPECT_NE(out.find("\"kind\": 3"), std::string::npos) << out;
}

// One reason for the installer to stop, with the disk layout and the change to the program
// directory that bring it about. The last two fields have defaults, so most rows leave them out.
struct RefusalCase {
    const char* name;
    uint32_t first;       // first partition
    std::string args;     // of the install command
    std::string prepare;  // shell command run in the program directory first
    const char* message;
    // Whether hdft00.bin may exist after the refusal; it is compared with the real state of the
    // directory.
    bool copySaved;
    int product = 0;          // 1 a body that reaches past B+9, -1 a tiny one
    int defaultTrack = -1;    // byte 423 of sector 0, when set
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class InstallRefusal : public InstallProgram, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InstallRefusal, LeavesTheDiskAsItWas) {
    const RefusalCase& c = GetParam();
    if (c.product) use_product(c.product > 0);
    make_disk(c.first, nullptr, c.defaultTrack);
    if (!c.prepare.empty()) {
        std::string prepare = c.prepare;
        for (size_t at; (at = prepare.find("SETUP")) != std::string::npos;) prepare.replace(at, 5, "'" + setup_ + "'");
        test_support::RunOptions inProg;
        inProg.cwd = prog_;
        const test_support::RunResult r = test_support::run_shell(prepare, inProg);
        ASSERT_EQ(r.status, 0) << r.both();
    }
    int status;
    std::string out = setup("install --yes " + c.args, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("The installation was aborted"), std::string::npos) << out;
    EXPECT_EQ(tracks(), image_);
    EXPECT_EQ(exists(prog_ + "/hdft00.bin"), c.copySaved);
}

// In Track1IntoPartition the partition starts at sector 63, which is the first sector of track 1.
// In DefaultTrack1BodyIntoPartition track 1 offers 80 - 63 = 17 sectors. The dd commands change
// one byte in place, as conv=notrunc keeps the rest of the archive. TableCannotBeWritten puts a
// directory where the table file should go, so the file can't be created.
const RefusalCase kRefusals[] = {
    {"NoArchive", 2048, "", "rm engprof.arh", "The Varek archive cannot be opened", false},
    {"ArchiveWithoutProduct", 2048, "",
     "rm engprof.arh && SETUP arh create engprof.arh && SETUP arh add engprof.arh readme.txt setup.ini",
     "The archive holds no Varek program", false},
    {"NoRoomInFrontOfPartition", 8, "", "", "No room: ", false},
    {"Track1IntoPartition", 63, "--track 1", "", "reaches into the first partition", false},
    // Track 1 by default, so no question and no test of the track: the body itself
    // would run into the partition at sector 80.
    {"DefaultTrack1BodyIntoPartition", 80, "", "", "No room: ", false, 1, 1},
    // Room enough for a tiny body by the byte count, but the nine sectors of the first
    // run would reach sector 8.
    {"NineSectorsIntoPartition", 8, "", "", "No room: ", false, -1},
    // A damaged member: told by the list of the shipped images' SHA-256, and without the
    // list by what every product image holds.
    {"DamagedMember", 2048, "", "printf 'Z' | dd of=engprof.arh bs=1 seek=1000 conv=notrunc status=none",
     "The Varek program in the archive is damaged", false},
    {"DamagedMemberWithoutList", 2048, "",
     "rm varek.sha256 && printf 'Z' | dd of=engprof.arh bs=1 seek=$(($(stat -c %s engprof.arh) - 40)) "
     "conv=notrunc status=none",
     "The Varek program in the archive is damaged", false},
    {"UnknownMethod", 2048, "", "printf '\\007' | dd of=engprof.arh bs=1 seek=40 conv=notrunc status=none",
     "unknown method (7)", false},
    {"TableCannotBeWritten", 2048, "", "mkdir tracks.rrl", "The track copy cannot be saved", false},
};

INSTANTIATE_TEST_SUITE_P(Errors, InstallRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(InstallProgram, ReinstallRefusesToMoveToTheOtherTrack) {
    make_disk();
    int status;
    std::string out = setup("install --yes --track 0", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> installed = tracks();
    out = setup("install --yes --track 1", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("The track copy cannot be saved"), std::string::npos) << out;
    EXPECT_EQ(tracks(), installed);
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_);
}

TEST_F(InstallProgram, NoRoomReportsTheNumbers) {
    make_disk(8);
    int status;
    std::string out = setup("install --yes", &status);
    EXPECT_EQ(status, 1) << out;
    // 8 sectors in front of the partition: 3584 bytes available.
    EXPECT_NE(out.find("free (63 sect./track)"), std::string::npos) << out;
    EXPECT_NE(out.find(" 3584 free"), std::string::npos) << out;
}

TEST_F(InstallProgram, FailedWritesAreReported) {
    use_big_product();
    // Sector 0 of a track-1 installation, the first run of the track, and its second run.
    struct Rule {
        const char* rule;
        const char* shown;  // the write's error code in the report
    } rules[] = {{"80:w:0:cc", "(error 204)"}, {"80:w:63:04", "(error 4)"}, {"80:w:73:cc", "(error 204)"}};
    for (const Rule& r : rules) {
        const char* rule = r.rule;
        SCOPED_TRACE(rule);
        make_disk();
        ASSERT_GE(test_support::remove_files(prog_, {"hdft*.bin", "tracks.rrl"}), 0);
        int status;
        std::string out = setup("install --yes --track 1", &status, std::string("VAREK_FAULTS=") + rule);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("Writing to the disk failed"), std::string::npos) << out;
        EXPECT_NE(out.find(r.shown), std::string::npos) << out;
        EXPECT_EQ(out.find("has been installed"), std::string::npos) << out;
        EXPECT_TRUE(exists(prog_ + "/hdft00.bin")) << "the copy comes before any write";
    }
}

TEST_F(InstallProgram, UnreadableTrackSavesNothingAndWritesNothing) {
    make_disk();
    int status;
    std::string out = setup("install --yes", &status, "VAREK_FAULTS=80:r:40:04");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("The track copy cannot be saved"), std::string::npos) << out;
    EXPECT_EQ(tracks(), image_);
}

TEST_F(InstallProgram, LiloAsksFirst) {
    make_disk(2048, "LILO");
    int status;
    // Without a terminal and without --yes nothing is asked past the first question.
    std::string out = setup("install", &status, "", "n\n");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("pass --yes"), std::string::npos) << out;
    EXPECT_EQ(tracks(), image_);
    EXPECT_FALSE(exists(prog_ + "/tracks.rrl"));
    EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));

    out = setup("install --yes", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("LILO"), std::string::npos) << out;
}

TEST_F(InstallProgram, StandardMbrKeepsTheRestOfSectorZero) {
    make_disk();
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> installed = tracks();
    ASSERT_EQ(test_support::remove_files(prog_, {"tracks.rrl", "hdft00.bin"}), 2);

    // No copy: without --yes the removal is refused before anything is written.
    out = setup("remove --method mbr", &status, "", "n\n");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("pass --yes"), std::string::npos) << out;
    EXPECT_EQ(tracks(), installed);

    out = setup("remove --method mbr --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("No saved copy"), std::string::npos) << out;
    EXPECT_NE(out.find("standard master boot program"), std::string::npos) << out;
    std::vector<uint8_t> now = tracks();
    EXPECT_EQ(0, std::memcmp(&now[0], standard_mbr_program(), 416));
    // Both places of the loader block are cleared: the disk no longer counts as installed.
    EXPECT_EQ(std::vector<uint8_t>(now.begin() + 416, now.begin() + 440), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(0, std::memcmp(&now[440], &installed[440], 72));
    // The configuration block no longer names the product's install record; the rest of
    // the track stays.
    const size_t record = 512 + disk::kConfigRecordOffset;
    EXPECT_EQ(now[record], 0);
    EXPECT_EQ(now[record + 1], 0);
    now[record] = installed[record];
    now[record + 1] = installed[record + 1];
    EXPECT_TRUE(std::equal(now.begin() + 512, now.end(), installed.begin() + 512));
    out = setup("status", &status);
    EXPECT_NE(out.find("): configuration block, no installed product"), std::string::npos) << out;
    out = setup("install --yes", &status);
    EXPECT_EQ(status, 0) << out;
}

TEST_F(InstallProgram, RestoreFromTrackImageFile) {
    make_disk();
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    // The user keeps the copy under a name of their own and loses the table.
    ASSERT_EQ(rename((prog_ + "/hdft00.bin").c_str(), dir_.file("hdmine.bin").c_str()), 0);
    ASSERT_EQ(unlink((prog_ + "/tracks.rrl").c_str()), 0);
    { std::ofstream(dir_.file("hdjunk.bin")) << "not a packed file"; }
    const std::vector<uint8_t> installed = tracks();

    out = setup("remove --method file hdjunk.bin --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("(error 2)"), std::string::npos) << out;
    EXPECT_EQ(tracks(), installed);

    out = setup("remove --method file hdmine.bin --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("The track has been restored"), std::string::npos) << out;
    EXPECT_EQ(tracks(), image_);
}

TEST_F(InstallProgram, ChosenFontGoesIntoTheInstalledBody) {
    make_disk();
    ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                         test_support::read_text(prog_ + "/setup.ini") + "Font.Varek = bold437.fnt\n"));
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<uint8_t> now = tracks();
    const uint32_t m = now[420] | now[421] << 8;
    std::vector<uint8_t> body(0xC000);
    uint32_t n = lzss_decode(&now[4 * 512], body.data(), m, uint32_t(body.size()));
    body.resize(n);
    const std::vector<uint8_t> font = slurp(prog_ + "/bold437.fnt");
    ASSERT_EQ(font.size(), 4096u);
    auto at = std::search(body.begin(), body.end(), font.begin() + 512, font.end());
    EXPECT_NE(at, body.end()) << "the chosen font is not in the installed body";
    EXPECT_EQ(std::string(at - 4, at), "FonT");
}

// A font the user chose that cannot be fitted is said, and the product keeps its own;
// without a chosen font nothing is said.
TEST_F(InstallProgram, ChosenFontThatCannotBeFittedIsReported) {
    const struct {
        const char* font;  // Font.Varek; nullptr: not set
        const char* said;  // in the output; nullptr: no font warning
    } cases[] = {
        {nullptr, nullptr},
        {"bold437.fnt", nullptr},
        {"gone.fnt", "the file cannot be read"},
        {"short.fnt", "fewer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font ? c.font : "(none)");
        make_disk();
        ASSERT_GE(test_support::remove_files(prog_, {"tracks.rrl", "hdft*"}), 0);
        std::vector<uint8_t> shortFont = slurp(prog_ + "/bold437.fnt");
        shortFont.resize(4000);
        ASSERT_TRUE(test_support::write_file(prog_ + "/short.fnt", shortFont));
        std::string ini = test_support::read_text(VS_SOURCE_DIR "/data/setup.ini");
        if (c.font) ini += "Font.Varek = " + std::string(c.font) + "\n";
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini", ini));
        int status;
        std::string out = setup("install --yes", &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_NE(out.find("has been installed"), std::string::npos) << out;
        EXPECT_EQ(out.find("was not installed") != std::string::npos, c.said != nullptr) << out;
        if (c.said) {
            EXPECT_NE(out.find(std::string("The font ") + c.font), std::string::npos) << out;
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
        }
    }
}

TEST_F(InstallProgram, LicenceIsAgreedToBeforeAnything) {
    const struct {
        const char* showLicense;
        const char* args;
        int status;
        bool shown;        // the agreement's text and question
        const char* said;  // in the output
    } cases[] = {
        {"yes", "", 1, true, "pass --yes"},
        {"yes", "--yes", 0, true, "has been installed"},
        {"Yes", "--yes", 0, false, "has been installed"},  // exactly "yes" only
        {"no", "--yes", 0, false, "has been installed"},
        {"no", "", 1, false, "pass --yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.showLicense) + " " + c.args);
        make_disk();
        ASSERT_GE(test_support::remove_files(prog_, {"tracks.rrl", "hdft*"}), 0);
        set_ini("ShowLicense", c.showLicense);
        int status;
        std::string out = setup(std::string("install ") + c.args, &status);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find("MIT License") != std::string::npos, c.shown) << "license.man of manual.arh: " << out;
        EXPECT_EQ(out.find("accept the licence agreement") != std::string::npos, c.shown) << out;
        if (c.status != 0) {
            EXPECT_EQ(tracks(), image_);
            EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));
        }
    }
}

// Status 2 is kept apart from the 1 of a refused operation. The cases are a track other than 0 or
// 1, an index that isn't a number, an option that isn't accepted, an unknown method, and the file
// method without its file.
TEST_F(InstallProgram, UsageErrors) {
    make_disk();
    int status;
    for (const char* args : {"install --track 2", "install --index x", "install --force",
                             "remove --method floppy", "remove --method file"}) {
        std::string out = setup(args, &status);
        EXPECT_EQ(status, 2) << args << "\n" << out;
    }
    // One comparison after the loop is enough, because a write by any of the commands would still
    // show here.
    EXPECT_EQ(tracks(), image_);
}

}  // namespace
