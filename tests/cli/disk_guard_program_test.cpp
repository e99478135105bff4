// What every command that writes a disk checks first, through the real program on image
// files: the disk holds a DOS partition table or nothing (libblkid's view of the whole
// disk), it can be written, and a script that did not pass --yes is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/signatures.h"

namespace {

using test_support::Bytes;
using test_support::bsd_label;
using test_support::md_superblock;
using test_support::put;

constexpr uint64_t kDiskBytes = 64ull << 20;

// An HPFS volume on the whole disk: its boot sector ends in 55 AA and holds what reads
// as a partition entry, its superblocks lie in sectors 16 and 17.
void hpfs(const std::string& image) {
    Bytes boot(512, 0);
    const std::string head = "\xeb\x3c\x90IBM 10.2";
    std::copy(head.begin(), head.end(), boot.begin());
    put(boot, 11, 512, 2);
    boot[13] = 4;
    put(boot, 14, 1, 2);
    const std::string name = "HPFS    ";
    std::copy(name.begin(), name.end(), boot.begin() + 0x36);
    boot[446] = 0x80;
    boot[446 + 4] = 0x07;
    put(boot, 446 + 8, 63, 4);
    put(boot, 446 + 12, 100000, 4);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    Bytes super(512, 0), spare(512, 0);
    put(super, 0, 0xf995e849, 4);
    put(super, 4, 0xfa53e9c5, 4);
    super[8] = 2;
    super[9] = 2;
    put(spare, 0, 0xf9911849, 4);
    put(spare, 4, 0xfa5229c5, 4);
    ASSERT_TRUE(test_support::patch_file(image, 0, boot) && test_support::patch_file(image, 16 * 512, super) &&
                test_support::patch_file(image, 17 * 512, spare));
}

struct Layout {
    const char* name;
    std::string prepare;  // a shell command on d.img, in the scratch directory
    void (*bytes)(const std::string& image);
    const char* named;  // what the refusal must say
    const char* tool = nullptr;  // the tool `prepare` needs
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

const std::string kGpt = "printf 'label: gpt\\nstart=2048, size=20000\\n' | sfdisk -q d.img";

const Layout kLayouts[] = {
    {"WholeDiskFat", "mkfs.fat -F 16 d.img >/dev/null", nullptr, "holds vfat"},
    {"WholeDiskExt4", "mkfs.ext4 -q -F d.img", nullptr, "holds ext4"},
    {"MdRaid", "", [](const std::string& i) { ASSERT_TRUE(test_support::patch_file(i, 4096, md_superblock())); },
     "holds linux_raid_member"},
    {"Luks", "printf pw | cryptsetup luksFormat -q --type luks1 --pbkdf-force-iterations 1000 --key-file - d.img",
     nullptr, "holds crypto_LUKS", "cryptsetup"},
    {"BsdLabel", "", [](const std::string& i) { ASSERT_TRUE(test_support::patch_file(i, 512, bsd_label(kDiskBytes / 512))); },
     "holds a bsd partition table"},
    {"Gpt", kGpt, nullptr, "GUID partition table"},
    // An MBR that lists the GPT and a FAT partition beside it.
    {"HybridGpt", kGpt, [](const std::string& i) {
         Bytes table(32, 0);
         table[4] = 0xEE;
         put(table, 8, 1, 4);
         put(table, 12, 2047, 4);
         table[16 + 4] = 0x06;
         put(table, 16 + 8, 2048, 4);
         put(table, 16 + 12, 20000, 4);
         ASSERT_TRUE(test_support::patch_file(i, 446, table));
     },
     "GUID partition table"},
    // A GPT entry in the MBR whose GPT headers are gone is GPT all the same.
    {"GptEntryWithoutHeaders", "", [](const std::string& i) {
         Bytes sector(512, 0);
         sector[446 + 4] = 0xEE;
         put(sector, 446 + 8, 1, 4);
         put(sector, 446 + 12, 2047, 4);
         sector[446 + 16 + 4] = 0x06;
         put(sector, 446 + 16 + 8, 2048, 4);
         put(sector, 446 + 16 + 12, 20000, 4);
         sector[510] = 0x55;
         sector[511] = 0xAA;
         ASSERT_TRUE(test_support::patch_file(i, 0, sector));
     },
     "GUID partition table"},
    {"GptWithoutProtectiveMbrSignature", kGpt,
     [](const std::string& i) { ASSERT_TRUE(test_support::patch_file(i, 510, Bytes{0, 0})); }, "GUID partition table"},
    {"HpfsBootSector", "", hpfs, "holds hpfs"},
    // A plain DOS disk that its owner made read-only: refused although root may write it.
    {"ReadOnlyImage", "printf 'start=2048, size=20000, type=6\\n' | sfdisk -q d.img && chmod 444 d.img", nullptr,
     "cannot be written"},
};

// The commands that write a disk, on disk 1; disk 0 holds an installation with a settings
// backup to restore.
const char* const kWriters[] = {
    "install --yes --index 1",
    "remove --yes --index 1",
    "part create --type 6 --size 1M --yes --index 1",
    "part type 0 e --yes --index 1",
    "part delete 0 --yes --index 1",
    "part active 0 --yes --index 1",
    "undo --yes --index 1",
    "move 0 --to 40000 --yes --index 1",
    "format 0 --yes --index 1",
    "patch --partition 0 --type nt --yes --index 1",
    "backup restore 0 --yes --index 1",
};

class ProgramDir : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        if (!test_support::exists(test_support::dist_dir() + "/engprof.arh")) GTEST_SKIP() << "the archives are not built";
        ASSERT_TRUE(dir_.ok());
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(
            prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini", "fsc.ini", "setup.ini", "varek.sha256"}));
    }

    test_support::RunResult setup(const std::string& args, const std::vector<std::string>& disks,
                                  const std::string& input = "") {
        std::vector<std::string> argv = {"--dir", prog_};
        for (const std::string& d : disks) argv.insert(argv.end(), {"--disk", dir_.file(d)});
        test_support::append_words(argv, args);
        test_support::RunOptions options;
        options.input = input;
        return test_support::run_setup(argv, options);
    }
    test_support::RunResult sh(const std::string& command) {
        test_support::RunOptions options;
        options.cwd = dir_.path();
        return test_support::run_shell(command, options);
    }
    // A disk made by sfdisk with a FAT16 partition at 2048 whose boot sector the NT patch
    // takes, its table saved once (a save to undo), Varek installed on it.
    void make_installed(const std::string& name) {
        ASSERT_TRUE(test_support::make_sparse(dir_.file(name), kDiskBytes));
        test_support::RunResult r =
            sh("printf 'start=2048, size=40960, type=6\\n' | sfdisk -q " + name + " && mkfs.fat -F 16 --offset 2048 " +
               name + " 20480 >/dev/null && printf NTLDR | dd of=" + name +
               " bs=1 seek=$((2048*512+300)) conv=notrunc status=none");
        ASSERT_EQ(r.status, 0) << r.both();
        for (const char* step : {"part active 0 --yes", "install --yes"}) {
            r = setup(step, {name});
            ASSERT_EQ(r.status, 0) << step << "\n" << r.both();
        }
    }

    test_support::ScratchDir dir_{"disk_guard"};
    std::string prog_;
};

class ForeignDisk : public ProgramDir, public ::testing::WithParamInterface<Layout> {};

TEST_P(ForeignDisk, EveryWriterRefusesAndNamesWhatItFound) {
    const Layout& c = GetParam();
    if (c.tool && !test_support::have_tool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    make_installed("a.img");
    test_support::RunResult r = setup("backup add --comment mine", {"a.img"});
    ASSERT_EQ(r.status, 0) << r.both();
    ASSERT_TRUE(test_support::make_sparse(dir_.file("d.img"), kDiskBytes));
    if (!c.prepare.empty()) {
        r = sh(c.prepare);
        ASSERT_EQ(r.status, 0) << r.both();
    }
    if (c.bytes) c.bytes(dir_.file("d.img"));
    const std::string before = test_support::content_digest(dir_.file("d.img"));
    const std::string installed = test_support::content_digest(dir_.file("a.img"));
    for (const char* writer : kWriters) {
        SCOPED_TRACE(writer);
        r = setup(writer, {"a.img", "d.img"});
        EXPECT_EQ(r.status, 1) << r.both();
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.both();
        EXPECT_EQ(test_support::content_digest(dir_.file("d.img")), before);
    }
    EXPECT_EQ(test_support::content_digest(dir_.file("a.img")), installed);
    chmod(dir_.file("d.img").c_str(), 0644);  // so that the scratch directory goes
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForeignDisk, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

// A file system that fills the disk: a first partition table over it is a question that
// --yes does not answer; --wipe clears its signature first. Beside a DOS table, or on
// GPT, nothing is wiped.
TEST_F(ProgramDir, FirstTableOverAFileSystemWantsWipe) {
    // On an empty disk the first table needs no wipe, and other programs read it.
    ASSERT_TRUE(test_support::make_sparse(dir_.file("d.img"), kDiskBytes));
    test_support::RunResult r = setup("part create --type 6 --size 10M --yes", {"d.img"});
    ASSERT_EQ(r.status, 0) << r.both();
    r = sh("sfdisk --dump d.img");
    EXPECT_NE(r.out.find("type=6"), std::string::npos) << r.both();

    ASSERT_TRUE(test_support::make_sparse(dir_.file("d.img"), 0) &&
                test_support::make_sparse(dir_.file("d.img"), kDiskBytes));
    ASSERT_EQ(sh("mkfs.fat -F 16 d.img >/dev/null").status, 0);
    const std::string before = test_support::content_digest(dir_.file("d.img"));
    r = setup("part create --type 6 --size 10M --yes", {"d.img"});
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.err.find("holds vfat"), std::string::npos) << r.both();
    EXPECT_NE(r.err.find("--yes does not answer"), std::string::npos) << r.both();
    EXPECT_EQ(test_support::content_digest(dir_.file("d.img")), before);

    r = setup("part create --type 6 --size 10M --wipe --yes", {"d.img"});
    ASSERT_EQ(r.status, 0) << r.both();
    r = sh("blkid -p -o export d.img; sfdisk --dump d.img");
    EXPECT_EQ(r.out.find("TYPE=vfat"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PTTYPE=dos"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("type=6"), std::string::npos) << r.out;

    for (const char* kept : {"hpfs", "gpt"}) {
        SCOPED_TRACE(kept);
        ASSERT_TRUE(test_support::make_sparse(dir_.file("d.img"), 0) &&
                    test_support::make_sparse(dir_.file("d.img"), kDiskBytes));
        if (std::string(kept) == "hpfs") hpfs(dir_.file("d.img"));
        else ASSERT_EQ(sh(kGpt).status, 0);
        const std::string held = test_support::content_digest(dir_.file("d.img"));
        r = setup("part create --type 6 --size 10M --wipe --yes", {"d.img"});
        EXPECT_EQ(r.status, 1) << r.both();
        EXPECT_EQ(test_support::content_digest(dir_.file("d.img")), held);
    }
}

// Without a terminal and without --yes, a command that would write says so, fails with
// status 1 and leaves the disk and the program's files as they were.
TEST_F(ProgramDir, WritersWithoutYesOrTerminalRefuse) {
    make_installed("a.img");
    test_support::RunResult r = setup("backup add --comment mine", {"a.img"});
    ASSERT_EQ(r.status, 0) << r.both();
    const std::string disk = test_support::content_digest(dir_.file("a.img"));
    const std::string backups = test_support::content_digest(prog_ + "/backups.321");
    for (const char* writer :
         {"install", "remove", "part create --type 6 --size 1M", "part type 0 e", "part delete 0", "part active 0",
          "undo", "move 0 --to 60000", "format 0", "patch --partition 0 --type nt", "backup restore 0",
          "backup delete 0"}) {
        SCOPED_TRACE(writer);
        r = setup(writer, {"a.img"}, "y\n");
        EXPECT_EQ(r.status, 1) << r.both();
        EXPECT_NE(r.err.find("pass --yes"), std::string::npos) << r.both();
        EXPECT_EQ(test_support::content_digest(dir_.file("a.img")), disk);
        EXPECT_EQ(test_support::content_digest(prog_ + "/backups.321"), backups);
    }
}

// A move whose new place overlaps another partition loses that partition: --yes does not
// say so, only a user on the terminal does.
TEST_F(ProgramDir, MoveOverAnotherPartitionIsNotAnsweredByYes) {
    ASSERT_TRUE(test_support::make_sparse(dir_.file("a.img"), kDiskBytes));
    test_support::RunResult r =
        sh("printf 'start=2048, size=20160, type=6\\nstart=30240, size=20160, type=83\\n' | sfdisk -q a.img");
    ASSERT_EQ(r.status, 0) << r.both();
    const std::string before = test_support::content_digest(dir_.file("a.img"));
    r = setup("move 0 --to 30240 --yes", {"a.img"});
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.err.find("will be lost"), std::string::npos) << r.both();
    EXPECT_NE(r.err.find("--yes does not answer"), std::string::npos) << r.both();
    EXPECT_EQ(test_support::content_digest(dir_.file("a.img")), before);
}

// Sizes: a unit is needed, and the sectors must fit in a partition entry; --help says
// what M is.
TEST_F(ProgramDir, SizesThatDoNotFitAreUsageErrors) {
    make_installed("a.img");
    const std::string disk = test_support::content_digest(dir_.file("a.img"));
    for (const char* size : {"99999999999999999999M", "18446744073709551617M", "2097152M", "99999999999999999999",
                             "1", "150%", "0M", "1.2.3M", "1K", "nanM", "-5M"}) {
        SCOPED_TRACE(size);
        test_support::RunResult r = setup(std::string("part create --type 6 --yes --size ") + size, {"a.img"});
        EXPECT_EQ(r.status, 2) << r.both();
        EXPECT_EQ(test_support::content_digest(dir_.file("a.img")), disk);
    }
    for (const char* sector : {"4294967296", "18446744073709551617", "99999999999999999999"}) {
        SCOPED_TRACE(sector);
        test_support::RunResult r = setup(std::string("move 0 --yes --to ") + sector, {"a.img"});
        EXPECT_EQ(r.status, 2) << r.both();
    }
    test_support::RunResult r = setup("part create --type 6 --yes --size 1.5M", {"a.img"});
    EXPECT_EQ(r.status, 0) << r.both();
    r = setup("part create --help", {"a.img"});
    EXPECT_NE(r.out.find("M means MiB"), std::string::npos) << r.out;
}

}  // namespace
