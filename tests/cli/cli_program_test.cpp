// The command line of setup as a user meets it: help, exit statuses, output streams, the
// German catalogue on the terminal, the files root trusts, and an installed copy.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;
using test_support::ScratchDir;

class CliProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        ASSERT_TRUE(scratch_.ok());
        prog_ = scratch_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini",
                                                             "fsc.ini", "setup.ini"}));
        disk_ = scratch_.file("hd.img");
        ASSERT_TRUE(test_support::make_sparse(disk_, 64ull << 20));
    }
    // The program directory's settings choose German.
    void speak_german() {
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                             test_support::read_text(prog_ + "/setup.ini") + "SetupLanguage = ger\n"));
    }
    RunResult setup(std::vector<std::string> args, const RunOptions& options = {}) {
        args.insert(args.begin(), {"--dir", prog_, "--disk", disk_});
        return test_support::run_setup(args, options);
    }
    ScratchDir scratch_{"cli_program"};
    std::string prog_, disk_;
};

// Every command's help: its usage, the exit statuses, no trailing blanks; the words of
// `setup --help` name every command.
TEST_F(CliProgram, EveryCommandHasHelp) {
    RunResult all = test_support::run_setup({"--help"});
    ASSERT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("setup.ini"), std::string::npos) << "names the files it writes";
    std::vector<std::string> commands;
    const std::string::size_type from = all.out.find("\ncommands:\n");
    ASSERT_NE(from, std::string::npos) << all.out;
    for (std::string::size_type at = from + 11; at < all.out.size() && all.out.compare(at, 2, "  ") == 0;) {
        const std::string::size_type end = all.out.find('\n', at);
        commands.push_back(all.out.substr(at + 2, all.out.find(' ', at + 2) - at - 2));
        at = end + 1;
    }
    ASSERT_GE(commands.size(), 6u) << all.out;
    for (const std::string& c : commands) {
        for (const char* flag : {"--help", "-h"}) {
            RunResult r = test_support::run_setup({c, flag});
            EXPECT_EQ(r.status, 0) << c;
            EXPECT_EQ(r.out.rfind("usage: setup ", 0), 0u) << c << "\n" << r.out;
            EXPECT_NE(r.out.find("exit status: 0 success, 1 a reported failure, 2 a usage error"),
                      std::string::npos) << c;
            EXPECT_EQ(r.err, "");
        }
    }
    for (const std::string& text : {all.out, test_support::run_setup({"arh", "add", "--help"}).out})
        EXPECT_EQ(text.find(" \n"), std::string::npos) << text;
}

// With SetupLanguage = ger the help is German, setup's own and each command's, and so are
// the command line's own words.
TEST_F(CliProgram, HelpSpeaksTheLanguageOfTheSettings) {
    ASSERT_NO_FATAL_FAILURE(speak_german());
    const struct {
        std::vector<std::string> words;
        const char* german;
    } cases[] = {
        {{"--help"}, "Optionen (vor dem Befehl):"},
        {{"backup", "add", "--help"}, "der Kommentar hinter der Zeit"},
        {{"part", "--help"}, "Befehle:"},
        {{"format", "-h"}, "Rückgabewert: 0 Erfolg"},
    };
    for (const auto& c : cases) {
        RunResult r = setup(c.words);
        EXPECT_EQ(r.status, 0) << r.both();
        EXPECT_EQ(r.out.rfind("Aufruf: setup ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.german), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("usage:"), std::string::npos) << r.out;
        for (const char* english : {"OPTIONS", "COMMAND"}) EXPECT_EQ(r.out.find(english), std::string::npos) << r.out;
    }
    // The command line's own words too: a question without a terminal.
    RunResult r = setup({"install"});
    EXPECT_EQ(r.status, 1) << r.both();
    EXPECT_NE(r.err.find("kein Terminal zum Fragen da"), std::string::npos) << r.err;
}

// Under SetupLanguage = ger the commands' own failures are German too, their arguments
// in place.
TEST_F(CliProgram, FailuresSpeakTheLanguageOfTheSettings) {
    ASSERT_NO_FATAL_FAILURE(speak_german());
    const struct {
        std::vector<std::string> words;
        const char* german;
    } cases[] = {
        {{"status", "--index", "3"}, "diese Platte gibt es nicht"},
        {{"format", "abc"}, "'abc' ist keine Partitionsnummer (siehe setup ptable)"},
        {{"part", "type", "0", "b", "--yes"}, "keine Partition hat die Nummer '0'"},
        {{"patch", "--partition", "7", "--type", "dos", "--yes"}, "es gibt keine Partition 7 (siehe setup ptable)"},
    };
    for (const auto& c : cases) {
        RunResult r = setup(c.words);
        EXPECT_EQ(r.status, 1) << c.words[0] << "\n" << r.both();
        EXPECT_NE(r.err.find(c.german), std::string::npos) << c.words[0] << "\n" << r.err;
    }
}

// Under SetupLanguage = ger the words setup says before a command runs are German too:
// the option parsers', a command's own checks, the disk table's and the start-up's refusals.
TEST_F(CliProgram, UsageErrorsAndRefusalsSpeakTheLanguageOfTheSettings) {
    ASSERT_NO_FATAL_FAILURE(speak_german());
    const std::string small = scratch_.file("small.img");
    ASSERT_TRUE(test_support::make_sparse(small, 5000));
    const std::string tiny = scratch_.file("tiny.img");
    ASSERT_TRUE(test_support::make_sparse(tiny, 100));
    const struct {
        std::vector<std::string> words;
        int status;
        std::string german;
    } cases[] = {
        {{"--geometry", "1/2", "status"}, 2, "ungültige Geometrie '1/2': erwartet wird C/H/S"},
        {{"--boot-drive"}, 2, "die Option '--boot-drive' braucht einen Wert"},
        {{"nonsense"}, 2, "unbekannter Befehl 'nonsense' (siehe 'setup --help')"},
        {{"status", "--index", "9"}, 2,
         "status: ungültiger Wert '9' für '--index' (erwartet: eine Zahl von 0 bis 7) (siehe 'setup status --help')"},
        {{"status", "--floppy", "a.img"}, 2, "'--floppy' ist eine Option von setup selbst: geben Sie sie vor 'status' an"},
        {{"install", "--track", "2"}, 2, "(erwartet: 0 oder 1)"},
        {{"part", "create", "--type", "83"}, 2, "--size ist nötig"},
        {{"part", "create", "--type", "83", "--size", "5x"}, 2, "ungültige Einheit 'x' in '--size 5x' (erwartet: % oder M)"},
        {{"remove", "--method", "file"}, 2, "'--method file' braucht das Spurabbild FILE"},
        {{"--disk", disk_, "status"}, 1, ": zweimal genannt (als Platte 0 und 1)"},
        {{"--disk", scratch_.path(), "status"}, 1, ": weder ein Blockgerät noch eine gewöhnliche Datei"},
        {{"--floppy", small, "status"}, 1, "small.img: 5000 Byte sind keine Diskettengröße"},
        {{"--disk", tiny, "status"}, 1, "tiny.img: das Abbild ist kleiner als ein Sektor"},
        {{"arh", "list", scratch_.file("none.arh")}, 1, "arh list: " + scratch_.file("none.arh") + ": diese Datei gibt es nicht"},
    };
    for (const auto& c : cases) {
        RunResult r = setup(c.words);
        EXPECT_EQ(r.status, c.status) << c.words[0] << "\n" << r.both();
        EXPECT_NE(r.err.find(c.german), std::string::npos) << c.words[0] << "\n" << r.err;
    }
    // Refused before anything is read.
    ASSERT_EQ(mkfifo((prog_ + "/tracks.rrl").c_str(), 0600), 0);
    RunResult fifo = setup({"status"});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_NE(fifo.err.find("tracks.rrl: keine gewöhnliche Datei; setup lehnt es ab (siehe 'setup --help')"),
              std::string::npos) << fifo.err;
    // A usage error before --dir still reads that directory's language.
    RunResult r = test_support::run_setup({"--bogus", "--dir", prog_});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unbekannte Option '--bogus'"), std::string::npos) << r.err;
}

// The words around and inside the messages follow the settings too: the disk each line
// concerns, the progress of long work, a disk's identity, the lines of the tables.
TEST_F(CliProgram, SubjectsProgressIdentitiesAndTablesSpeakTheLanguageOfTheSettings) {
    if (!test_support::have_tool("sfdisk")) GTEST_SKIP() << "no sfdisk";
    RunResult t = test_support::run_shell("printf 'label: dos\\nstart=2048, size=40960, type=6\\n' | sfdisk -q " +
                                          test_support::shell_quote(disk_));
    ASSERT_EQ(t.status, 0) << t.both();
    ASSERT_NO_FATAL_FAILURE(speak_german());
    RunResult format = setup({"format", "0", "--yes"});
    ASSERT_EQ(format.status, 0) << format.both();
    EXPECT_EQ(format.err.rfind("setup: Platte 0 (" + disk_ + "): ", 0), 0u) << format.err;
    EXPECT_NE(format.err.find(" MiB/s, noch 0:00:"), std::string::npos) << format.err;
    EXPECT_EQ(format.err.find(" left"), std::string::npos) << format.err;
    RunResult disks = setup({"disks"});
    ASSERT_EQ(disks.status, 0) << disks.both();
    EXPECT_NE(disks.out.find(": Modell \"VIRTUAL DISK hd.img\", Seriennummer \"VD"), std::string::npos) << disks.out;
    EXPECT_NE(disks.out.find(" Sektoren, Datei " + disk_ + " (Gerät "), std::string::npos) << disks.out;
    // What the disk probe found, inside a refusal.
    const std::string sun = scratch_.file("sun.img");
    ASSERT_TRUE(test_support::make_sparse(sun, 64ull << 20));
    t = test_support::run_shell("printf 'label: sun\\n,10M,83\\n' | sfdisk -q " + test_support::shell_quote(sun));
    ASSERT_EQ(t.status, 0) << t.both();
    RunResult foreign = setup({"--disk", sun, "install", "--index", "1", "--yes"});
    EXPECT_EQ(foreign.status, 1) << foreign.both();
    EXPECT_NE(foreign.err.find("Die Platte enthält eine Partitionstabelle sun an der Stelle"), std::string::npos)
        << foreign.err;
    // The lines of the tables; their columns keep their names.
    const struct {
        const char* words;
        const char* german;
    } tables[] = {
        {"status", "Platte 0 (80h): nichts von Varek auf der Platte\n  kein Ladeblock\n  keine gesicherte Spurkopie\n"},
        {"ptable", "Platte 0: Master Boot Record, "},
        {"ptable --mbr", "Platte 0: Sektor 0 mit der Bootsignatur\n"},
    };
    for (const auto& c : tables) {
        std::vector<std::string> words;
        test_support::append_words(words, c.words);
        RunResult r = setup(words);
        EXPECT_EQ(r.status, 0) << c.words << "\n" << r.both();
        EXPECT_EQ(r.out.rfind(c.german, 0), 0u) << c.words << "\n" << r.out;
    }
}

// The patch names its partition by the id setup ptable shows: a logical partition too,
// never the extended partition that holds it; a second patch says the sector is patched.
TEST_F(CliProgram, PatchNamesPartitionsByTheirPtableId) {
    if (!test_support::have_tool("sfdisk") || !test_support::have_tool("mkfs.fat"))
        GTEST_SKIP() << "sfdisk or mkfs.fat is missing";
    const std::string q = test_support::shell_quote(disk_);
    RunResult t = test_support::run_shell(
        "printf 'label: dos\\nstart=2048, size=20480, type=6\\nstart=22528, size=40000, type=5\\n"
        "start=24576, size=20000, type=6\\n' | sfdisk -q " + q +
        " && mkfs.fat --offset 2048 -F 16 " + q + " 10000 && mkfs.fat --offset 24576 -F 16 " + q + " 10000");
    ASSERT_EQ(t.status, 0) << t.both();
    for (uint64_t first : {2048u, 24576u})  // the system files the DOS patch starts
        ASSERT_TRUE(test_support::patch_file(disk_, first * 512 + 480,
                                             test_support::Bytes{'I', 'O', ' ', ' ', ' ', ' ', ' ', ' ', 'S', 'Y', 'S',
                                                                 'M', 'S', 'D', 'O', 'S', ' ', ' ', ' ', 'S', 'Y', 'S'}));
    auto mark = [this](uint64_t first) {
        const std::vector<uint8_t> all = test_support::read_file(disk_);
        return all.size() > first * 512 + 509 && all[first * 512 + 508] == 0x33 && all[first * 512 + 509] == 0xCC;
    };
    const struct {
        const char* id;
        int status;
        const char* says;
    } cases[] = {
        {"100", 1, "extended partition"},
        {"7", 1, "there is no partition 7"},
        {"101", 0, "has been patched"},
        {"101", 1, "already patched"},
    };
    for (const auto& c : cases) {
        RunResult r = setup({"patch", "--partition", c.id, "--type", "dos", "--yes"});
        EXPECT_EQ(r.status, c.status) << c.id << "\n" << r.both();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.id << "\n" << r.err;
    }
    EXPECT_TRUE(mark(24576)) << "the logical partition's boot sector";
    EXPECT_FALSE(mark(2048)) << "the primary's stays";
}

struct StatusCase {
    std::vector<std::string> args;
    int status;
};

TEST_F(CliProgram, ExitStatuses) {
    const StatusCase cases[] = {
        {{"disks"}, 0},
        {{"status"}, 0},
        {{"status", "--index", "3"}, 1},   // no such disk
        {{"ptable"}, 0},
        {{"status", "--index", "9"}, 2},
        {{"disks", "--disk", "x"}, 2},     // a global option after the command
        {{"nonsense"}, 2},
        {{"install", "--track", "2"}, 2},
        {{"arh"}, 2},
        {{"arh", "list", "--bogus", "x"}, 2},
        {{"part", "create", "--size", "10M"}, 2},            // --type is needed
        {{"part", "create", "--type", "zz", "--size", "10M"}, 2},
        {{"part", "create", "--type", "83", "--size", "ten"}, 2},
        {{"part", "type", "0", "zz"}, 2},
        {{"part", "type", "0", "b", "--yes"}, 1},            // no partition 0 on an empty disk
    };
    for (const StatusCase& c : cases) {
        std::string joined;
        for (const std::string& w : c.args) joined += w + " ";
        RunResult r = setup(c.args);
        EXPECT_EQ(r.status, c.status) << joined << "\n" << r.both();
        EXPECT_EQ(r.both().find(" \n"), std::string::npos) << "a trailing blank: " << joined << r.both();
        if (r.status != 0) {
            EXPECT_EQ(r.err.rfind("setup: ", 0), 0u) << joined << r.err;
        }
    }
}

// Options a command cannot do without are shown without brackets.
TEST_F(CliProgram, RequiredOptionsShowInUsage) {
    RunResult r = test_support::run_setup({"part", "create", "--help"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" create --type HEX --size SIZE [--at top|bottom]"), std::string::npos) << r.out;
    r = test_support::run_setup({"part", "--help"});
    EXPECT_NE(r.out.find("create --type HEX --size SIZE ["), std::string::npos) << r.out;
}

// A disk's name reaches the terminal with its control bytes escaped: a name cannot
// retitle the window or clear the screen.
TEST_F(CliProgram, ControlBytesInDiskNamesAreEscaped) {
    const std::string odd = scratch_.file("hd\033]0;owned\007\033[2J.img");
    ASSERT_TRUE(test_support::make_sparse(odd, 64ull << 20));
    const std::string missing = scratch_.file("gone\033[31m.img");
    const std::vector<std::string> cases[] = {
        {"--dir", prog_, "--disk", odd, "part", "type", "0", "b", "--yes"},
        {"--dir", prog_, "--disk", missing, "status"},
        {"--dir", prog_, "--disk", odd, "part", "type", "0\033[2J", "b"},
    };
    for (const std::vector<std::string>& args : cases) {
        RunResult r = test_support::run_setup(args);
        EXPECT_NE(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\007'), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\x1b"), std::string::npos) << "the escape is shown, not dropped: " << r.err;
    }
}

// Results go to standard output and nothing else does: the JSON of every --json command
// reads back through a JSON parser.
TEST_F(CliProgram, JsonOutputReadsBack) {
    if (!test_support::have_tool("python3")) GTEST_SKIP() << "no python3";
    const std::string arh = prog_ + "/engprof.arh";
    for (std::vector<std::string> args :
         {std::vector<std::string>{"disks", "--json"}, {"status", "--json"}, {"ptable", "--json"}}) {
        RunResult r = setup(args);
        ASSERT_EQ(r.status, 0) << args[0] << r.err;
        RunOptions parse;
        parse.input = r.out;
        EXPECT_EQ(test_support::run_program({"python3", "-c", "import json,sys; json.load(sys.stdin)"}, parse).status, 0)
            << r.out;
    }
    RunResult list = test_support::run_setup({"arh", "list", "--json", arh});
    ASSERT_EQ(list.status, 0) << list.err;
    RunOptions parse;
    parse.input = list.out;
    EXPECT_EQ(test_support::run_program({"python3", "-c", "import json,sys; assert json.load(sys.stdin)[0]['name']"},
                                        parse).status, 0) << list.out;
}

// The German catalogue is stored in its DOS code page; the terminal gets UTF-8.
TEST_F(CliProgram, GermanMessagesAreUtf8) {
    ASSERT_NO_FATAL_FAILURE(speak_german());
    ASSERT_EQ(setup({"install", "--yes"}).status, 0);
    // A damaged track copy: the removal refuses it, in a text with umlauts.
    test_support::Bytes copy = test_support::read_file(prog_ + "/hdft00.bin");
    ASSERT_GT(copy.size(), 100u);
    copy[copy.size() - 20] ^= 0x55;
    ASSERT_TRUE(test_support::write_file(prog_ + "/hdft00.bin", copy));
    RunResult r = setup({"remove", "--yes"});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_FALSE(r.err.empty());
    RunOptions check;
    check.input = r.err;
    EXPECT_EQ(test_support::run_program({"iconv", "-f", "utf-8", "-t", "utf-8"}, check).status, 0) << r.err;
    bool above_ascii = false;
    for (unsigned char c : r.err) above_ascii = above_ascii || c >= 0x80;
    EXPECT_TRUE(above_ascii) << "no German letter in: " << r.err;
    EXPECT_EQ(r.err.rfind("setup: Platte 0 (" + disk_ + "): ", 0), 0u) << r.err;
}

// A question without a terminal and without --yes fails with status 1 and says so.
TEST_F(CliProgram, QuestionsWithoutTerminalNeedYes) {
    // A LILO boot program makes the installation ask first.
    test_support::Bytes mbr(512, 0);
    mbr[6] = 'L', mbr[7] = 'I', mbr[8] = 'L', mbr[9] = 'O';
    mbr[510] = 0x55, mbr[511] = 0xAA;
    ASSERT_TRUE(test_support::patch_file(disk_, 0, mbr));
    RunResult r = setup({"install"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("pass --yes"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::read_file(disk_).size() > 0 ? test_support::read_file(disk_)[6] : 0, 'L');
    EXPECT_FALSE(test_support::exists(prog_ + "/tracks.rrl")) << "nothing was written";
}

// Run as root, setup refuses a program directory, or a file it reads from there, that
// other users can change.
TEST_F(CliProgram, RootRefusesFilesOthersCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "the rule holds for root only";
    ASSERT_EQ(setup({"disks"}).status, 0);
    struct Case {
        std::string path;
        mode_t mode, back;
    } cases[] = {{prog_, 0775, 0755}, {prog_ + "/engprof.arh", 0646, 0644}, {prog_ + "/message.eng", 0664, 0644}};
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        RunResult r = setup({"status"});
        ASSERT_EQ(chmod(c.path.c_str(), c.back), 0);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.err.rfind("setup: " + c.path + ": ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    ASSERT_EQ(chown((prog_ + "/fonts.ini").c_str(), 65534, 65534), 0);
    RunResult r = setup({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fonts.ini"), std::string::npos) << r.err;
}

// The same for the state setup keeps, for the directories above its own (a sticky one
// too), and for the program itself. A crafted undo save owned by another user is refused
// before anything is read from it, and so is a state file that is a link.
TEST_F(CliProgram, RootRefusesStateOthersCanChangeAndLinks) {
    if (geteuid() != 0) GTEST_SKIP() << "the ownership rule holds for root only";
    ASSERT_EQ(setup({"part", "create", "--type", "6", "--size", "10M", "--yes"}).status, 0);
    ASSERT_EQ(setup({"install", "--yes"}).status, 0);
    const test_support::Bytes disk = test_support::read_file(disk_);
    std::string undo;
    for (const auto& e : std::filesystem::directory_iterator(prog_))
        if (e.path().extension() == ".dat") undo = e.path().string();
    ASSERT_FALSE(undo.empty()) << "the save left an undo file";
    for (const char* name : {"backups.321", "backups.321.sum", "move.jnl"})
        ASSERT_TRUE(test_support::write_text(prog_ + "/" + name, "planted"));

    // Owned by another user: each file that decides what is written.
    for (const std::string& path : {undo, prog_ + "/tracks.rrl", prog_ + "/hdft00.sum", prog_ + "/hdft00.bin",
                                    prog_ + "/backups.321", prog_ + "/backups.321.sum", prog_ + "/move.jnl",
                                    prog_ + "/setup.ini"}) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        RunResult r = setup({"undo", "--yes"});
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(r.err.rfind("setup: " + path + ": other users than root", 0), 0u) << r.err;
    }
    // Directories above the program directory, and the program with its directory.
    const std::string bin = scratch_.subdir("bin"), program = bin + "/setup";
    ASSERT_TRUE(test_support::copy_file(test_support::setup_program(), program));
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
    struct Case {
        std::string path;
        mode_t mode, back;
    } cases[] = {{scratch_.path(), 01777, 0755}, {scratch_.path(), 0775, 0755}, {program, 0775, 0755},
                 {bin, 0777, 0755}};
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        RunResult r = test_support::run_program({program, "--dir", prog_, "--disk", disk_, "undo", "--yes"});
        ASSERT_EQ(chmod(c.path.c_str(), c.back), 0);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.err.rfind("setup: " + c.path + ": other users than root", 0), 0u) << r.err;
    }
    // A state file that is a link.
    const std::string victim = scratch_.file("victim");
    ASSERT_TRUE(test_support::write_text(victim, "victim"));
    for (const char* name : {"tracks.rrl", "setup.lck", "setup.ini"}) {
        const std::string path = prog_ + "/" + name, aside = path + ".aside";
        ASSERT_EQ(rename(path.c_str(), aside.c_str()), 0);
        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
        RunResult r = setup({"undo", "--yes"});
        ASSERT_EQ(rename(aside.c_str(), path.c_str()), 0);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err.rfind("setup: " + path + ": a link", 0), 0u) << r.err;
    }
    EXPECT_EQ(test_support::read_text(victim), "victim");
    // A pipe in place of the lock file would leave the run unlocked.
    ASSERT_EQ(unlink((prog_ + "/setup.lck").c_str()), 0);
    ASSERT_EQ(mkfifo((prog_ + "/setup.lck").c_str(), 0600), 0);
    RunResult piped = setup({"undo", "--yes"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err.rfind("setup: " + prog_ + "/setup.lck: not a regular file", 0), 0u) << piped.err;
    ASSERT_EQ(unlink((prog_ + "/setup.lck").c_str()), 0);
    EXPECT_TRUE(test_support::read_file(disk_) == disk) << "nothing was written";
    EXPECT_EQ(setup({"status"}).status, 0) << "the same files, trusted, are used";
}

// A link planted under a temporary or lock file's name makes setup write through it to
// nothing: the file it points at stays as it was.
TEST_F(CliProgram, PlantedLinksAreNotWrittenThrough) {
    const std::string victim = scratch_.file("victim");
    const std::string text = std::string(600, 'v');
    struct Case {
        const char* name;
        bool refused;  // a lock file that is a link stops the run
    } cases[] = {{"setup.lck", true}, {"hdft00.tmp", false}, {"tracks.tmp", false},
                 {"$env$.tmp", false}, {"ptundo.tmp", false}, {"ptundo.lck", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(test_support::remove_files(prog_, {"hdft*", "tracks.*", "ptundo*", "setup.lck", "$env$.tmp"}), 0);
        ASSERT_TRUE(test_support::write_text(victim, text));
        ASSERT_EQ(unlink(disk_.c_str()), 0);
        ASSERT_TRUE(test_support::make_sparse(disk_, 64ull << 20));
        ASSERT_EQ(symlink(victim.c_str(), (prog_ + "/" + c.name).c_str()), 0);
        const RunResult part = setup({"part", "create", "--type", "6", "--size", "10M", "--yes"});
        const RunResult install = setup({"install", "--yes"});
        EXPECT_EQ(test_support::read_text(victim), text);
        if (c.refused) {
            EXPECT_EQ(part.status, 1) << part.err;
            EXPECT_NE(part.err.find(c.name), std::string::npos) << part.err;
        } else {
            EXPECT_EQ(part.status, 0) << part.err;
            EXPECT_EQ(install.status, 0) << install.err;
            EXPECT_FALSE(std::filesystem::is_symlink(prog_ + "/" + c.name)) << "a leftover goes at the start";
            EXPECT_EQ(setup({"status"}).out.find("not installed"), std::string::npos);
        }
    }
}

// A directory under the lock file's name cannot hold the lock: the run stops before it
// writes, rather than go on unlocked.
TEST_F(CliProgram, ALockFileThatIsNoFileStopsTheRun) {
    ASSERT_EQ(mkdir((prog_ + "/setup.lck").c_str(), 0755), 0);
    const test_support::Bytes before = test_support::read_file(disk_);
    RunResult r = setup({"install", "--yes"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("The lock file setup.lck cannot be used"), std::string::npos) << r.err;
    EXPECT_TRUE(test_support::read_file(disk_) == before);
    EXPECT_FALSE(test_support::exists(prog_ + "/tracks.rrl"));
}

// What a killed run left goes at the next start of a run that changes things; a run that
// only shows something leaves the directory alone.
TEST_F(CliProgram, LeftoversOfAKilledRunGoAtTheNextStart) {
    const char* left[] = {"tracks.rrl.999999999.AbCdEf.tmp", "backups.321.999999999.x1Y2z3.tmp", "move.jnl.4321",
                          "hdft03.tmp", "$env$.tmp"};
    for (const char* name : left) ASSERT_TRUE(test_support::write_text(prog_ + "/" + name, "left"));
    ASSERT_TRUE(test_support::write_text(prog_ + "/notes.tmp", "the user's"));
    ASSERT_EQ(setup({"status"}).status, 0);
    for (const char* name : left) EXPECT_TRUE(test_support::exists(prog_ + "/" + name)) << name;
    ASSERT_EQ(setup({"part", "create", "--type", "6", "--size", "10M", "--yes"}).status, 0);
    for (const char* name : left) EXPECT_FALSE(test_support::exists(prog_ + "/" + name)) << name;
    EXPECT_EQ(test_support::read_text(prog_ + "/notes.tmp"), "the user's");
}

// `arh create --force` replaces a regular file, never a device node, a pipe or a link.
TEST_F(CliProgram, ArchiveCreateForceReplacesOnlyARegularFile) {
    const std::string fifo = scratch_.file("fifo"), node = scratch_.file("null"), link = scratch_.file("link");
    const std::string victim = scratch_.file("victim");
    ASSERT_TRUE(test_support::write_text(victim, "victim"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    std::vector<std::string> targets = {fifo, link};
    if (geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) targets.push_back(node);
    for (const std::string& t : targets) {
        RunResult r = test_support::run_setup({"arh", "create", "--force", t});
        EXPECT_EQ(r.status, 1) << t;
        EXPECT_NE(r.err.find(t + ": not a regular file"), std::string::npos) << r.err;
    }
    struct stat st;
    if (targets.size() == 3) {
        ASSERT_EQ(stat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(test_support::read_text(victim), "victim");
    const std::string plain = scratch_.file("plain.arh");
    ASSERT_TRUE(test_support::write_text(plain, "old"));
    EXPECT_EQ(test_support::run_setup({"arh", "create", "--force", plain}).status, 0);
    EXPECT_EQ(test_support::run_setup({"arh", "list", plain}).status, 0);
    EXPECT_EQ(test_support::remove_files(scratch_.path(), {"*.tmp"}), 0) << "no temporary file is left";
}

// `cmake --install` into a scratch prefix: the installed command runs on a scratch image
// and keeps what it changes in its state directory; the manual page and the completion
// come with it.
TEST(InstalledCopy, RunsFromItsPrefixAndKeepsStateApart) {
    if (!test_support::have_tool("cmake")) GTEST_SKIP() << "no cmake";
    ScratchDir scratch("installed");
    ASSERT_TRUE(scratch.ok());
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const std::string prefix = scratch.file("usr");
    RunResult install = test_support::run_program({"cmake", "--install", VS_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.both();
    const std::string program = prefix + "/bin/varek-setup";
    ASSERT_TRUE(test_support::exists(program));
    EXPECT_TRUE(test_support::exists(prefix + "/lib/varek-setup/installed"));
    // Only what ships: none of the disks, copies, undo saves and locks that runs of the
    // built program leave in its directory, and the program without its symbols.
    RunResult listing = test_support::run_shell("cd " + test_support::shell_quote(prefix + "/lib/varek-setup") +
                                                " && ls -A");
    for (std::string::size_type at = 0; at < listing.out.size();) {
        const std::string::size_type nl = listing.out.find('\n', at);
        const std::string name = listing.out.substr(at, nl - at);
        at = nl + 1;
        bool shipped = false;
        for (const char* kind : {"setup", "setup.ini", "installed", "*.arh", "*.fnt", "message.*", "fonts.ini",
                                 "fsc.ini", "launcher.com", "varek.sha256"})
            shipped = shipped || fnmatch(kind, name.c_str(), 0) == 0;
        EXPECT_TRUE(shipped) << "installed but not shipped: " << name;
    }
    EXPECT_NE(listing.out.find("manual.arh\n"), std::string::npos) << listing.out;
    RunResult sections = test_support::run_program({"readelf", "-S", prefix + "/lib/varek-setup/setup"});
    EXPECT_EQ(sections.status, 0) << sections.err;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << "not stripped";

    // An ordinary user with a state directory of their own.
    const std::string state = scratch.subdir("state");
    const std::string disk = scratch.file("hd.img");
    ASSERT_TRUE(test_support::make_sparse(disk, 64ull << 20));
    ASSERT_EQ(chmod(state.c_str(), 0777), 0);
    ASSERT_EQ(chmod(disk.c_str(), 0666), 0);
    std::vector<std::string> as_user;
    if (geteuid() == 0) as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (geteuid() == 0 && !test_support::have_tool("setpriv")) GTEST_SKIP() << "no setpriv to drop the rights";
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = as_user;
        argv.insert(argv.end(), {"env", "XDG_STATE_HOME=" + state, program, "--disk", disk});
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::run_program(argv);
    };
    // A user without a home that could hold a state directory can still look at a disk:
    // only a run that writes needs one.
    for (const char* look : {"ptable", "status", "disks", "backup list"}) {
        std::vector<std::string> argv = as_user;
        argv.insert(argv.end(), {"env", "-u", "XDG_STATE_HOME", "HOME=/nonexistent", program, "--disk", disk});
        test_support::append_words(argv, look);
        RunResult r = test_support::run_program(argv);
        EXPECT_EQ(r.status, 0) << look << "\n" << r.both();
        EXPECT_EQ(r.err, "") << look;
    }
    std::vector<std::string> homeless = as_user;
    homeless.insert(homeless.end(), {"env", "-u", "XDG_STATE_HOME", "HOME=/nonexistent", program, "--disk", disk,
                                     "install", "--yes"});
    RunResult refused = test_support::run_program(homeless);
    EXPECT_EQ(refused.status, 1) << "a run that writes needs its state directory";
    EXPECT_NE(refused.err.find("/nonexistent/.local/state/varek-setup"), std::string::npos) << refused.err;

    RunResult r = run({"install", "--yes"});
    ASSERT_EQ(r.status, 0) << r.both();
    EXPECT_TRUE(test_support::exists(state + "/varek-setup/tracks.rrl"));
    EXPECT_TRUE(test_support::exists(state + "/varek-setup/setup.ini"));
    EXPECT_FALSE(test_support::exists(prefix + "/lib/varek-setup/tracks.rrl"));
    r = run({"status", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"track_copy\": 0"), std::string::npos) << r.out;
    r = run({"--help"});
    EXPECT_EQ(r.out.rfind("usage: varek-setup ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(state + "/varek-setup"), std::string::npos) << "names its state directory";
    // Under its installed name it speaks as that name.
    r = run({"--version"});
    EXPECT_EQ(r.out, "varek-setup 3.21.00\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"status", "--index", "3"}, {"nonsense"}}) {
        r = run(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err.rfind("varek-setup: ", 0), 0u) << r.err;
    }

    const std::string man = prefix + "/share/man/man1/varek-setup.1";
    ASSERT_TRUE(test_support::exists(man));
    if (test_support::have_tool("man")) {
        RunOptions quiet;
        quiet.env = {"MANWIDTH=80", "MAN_KEEP_FORMATTING=0"};
        RunResult page = test_support::run_program({"man", "--warnings", "-l", man}, quiet);
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_EQ(page.err, "") << "roff warnings";
        EXPECT_NE(page.out.find("arh create"), std::string::npos);
        const std::string source = test_support::read_text(man);
        for (const char* section : {"\n.SH EXIT STATUS\n", "\n.SH ENVIRONMENT\n", "\n.SH FILES\n", "\n.SH SEE ALSO\n",
                                    "\n.B XDG_STATE_HOME\n"})
            EXPECT_NE(source.find(section), std::string::npos) << section;
    }

    const std::string completion = prefix + "/share/bash-completion/completions/varek-setup";
    ASSERT_TRUE(test_support::exists(completion));
    struct Completion {
        const char* words;
        const char* expected;
    } completions[] = {
        {"varek-setup st", "status"},
        {"varek-setup install --tr", "--track"},
        {"varek-setup install --track ", "0 1"},
        {"varek-setup arh c", "create"},
        {"varek-setup arh add --m", "--method"},
        {"varek-setup --bo", "--boot-drive"},
    };
    for (const Completion& c : completions) {
        const std::string script = "PATH=" + prefix + "/bin:$PATH; . " + test_support::shell_quote(completion) +
                                   "; COMP_WORDS=(" + c.words + (std::string(c.words).back() == ' ' ? "''" : "") +
                                   "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _varek_setup; echo \"${COMPREPLY[*]}\"";
        RunResult got = test_support::run_program({"bash", "-c", script});
        EXPECT_EQ(got.out, std::string(c.expected) + "\n") << c.words << got.err;
    }
}

// The Debian package, made by cpack from the install rules into a scratch directory and
// unpacked there by dpkg-deb: its name, its dependencies, the files it carries, and the
// program run from the unpacked tree.
TEST(DebianPackage, UnpacksAndRunsFromItsTree) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
        if (!test_support::have_tool(tool)) GTEST_SKIP() << tool << " is missing";
    ScratchDir scratch("debian_package");
    ASSERT_TRUE(scratch.ok());
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    RunResult made = test_support::run_program(
        {"cpack", "-G", "DEB", "--config", std::string(VS_BINARY_DIR) + "/CPackConfig.cmake", "-B", scratch.path()});
    ASSERT_EQ(made.status, 0) << made.both();
    const std::string deb = scratch.file("varek-setup_3.21.0_amd64.deb");
    ASSERT_TRUE(test_support::exists(deb)) << made.out;

    RunResult depends = test_support::run_program({"dpkg-deb", "-f", deb, "Package", "Architecture", "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    for (const char* field : {"Package: varek-setup\n", "Architecture: amd64\n", "libblkid1", "libc6", "libstdc++6"})
        EXPECT_NE(depends.out.find(field), std::string::npos) << field << "\n" << depends.out;

    const std::string root = scratch.subdir("root");
    RunResult unpacked = test_support::run_program({"dpkg-deb", "-x", deb, root});
    ASSERT_EQ(unpacked.status, 0) << unpacked.both();
    EXPECT_TRUE(test_support::exists(root + "/usr/share/man/man1/varek-setup.1"));
    EXPECT_TRUE(test_support::exists(root + "/usr/share/bash-completion/completions/varek-setup"));
    EXPECT_TRUE(test_support::exists(root + "/usr/lib/varek-setup/installed"));
    struct stat state;
    ASSERT_EQ(stat((root + "/var/lib/varek-setup").c_str(), &state), 0) << "root's state directory";
    EXPECT_TRUE(S_ISDIR(state.st_mode));
    RunResult listing = test_support::run_program({"dpkg-deb", "-c", deb});
    EXPECT_EQ(listing.out.find("demo.img"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find(".lck"), std::string::npos) << listing.out;

    const std::string program = root + "/usr/bin/varek-setup";
    RunResult version = test_support::run_program({program, "--version"});
    EXPECT_EQ(version.out, "varek-setup 3.21.00\n") << version.err;
    // An ordinary user installs onto a scratch disk with the unpacked program, and it keeps
    // what it changes in that user's state directory.
    if (geteuid() == 0 && !test_support::have_tool("setpriv")) GTEST_SKIP() << "no setpriv to drop the rights";
    const std::string home = scratch.subdir("home");
    const std::string disk = scratch.file("hd.img");
    ASSERT_TRUE(test_support::make_sparse(disk, 64ull << 20));
    ASSERT_EQ(chmod(home.c_str(), 0777), 0);
    ASSERT_EQ(chmod(disk.c_str(), 0666), 0);
    std::vector<std::string> argv;
    if (geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.insert(argv.end(), {"env", "XDG_STATE_HOME=" + home, program, "--disk", disk, "install", "--yes"});
    RunResult installed = test_support::run_program(argv);
    EXPECT_EQ(installed.status, 0) << installed.both();
    EXPECT_TRUE(test_support::exists(home + "/varek-setup/tracks.rrl"));
    RunResult status = test_support::run_program({program, "--disk", disk, "status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("Varek installed, track 0"), std::string::npos) << status.out;
}

}  // namespace

#include "tests/tui/tmux_session.h"

namespace {

// The pane's screen with its line breaks taken out, once it holds `text` so read: long
// lines wrap at the pane's edge anywhere (a long scratch path in the subject). Empty when
// the text did not come within 30 seconds.
std::string wait_unwrapped(tmux_test::Session& pane, const std::string& text) {
    for (int tries = 0; tries < 750; ++tries) {
        if (tries) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::string screen = pane.screen();
        screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
        if (screen.find(text) != std::string::npos) return screen;
    }
    return {};
}

// On a terminal, `setup install` asks once before anything is written, naming the disk,
// its size and its identification; n leaves the disk alone, y installs.
TEST_F(CliProgram, InstallAsksOnceOnATerminal) {
    if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
    const test_support::Bytes before = test_support::read_file(disk_);
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        tmux_test::Session pane;
        pane.use_directory(scratch_.subdir(std::string("tmux-") + answer));
        pane.start(tmux_test::quote(test_support::setup_program()) + " --dir " + tmux_test::quote(prog_) +
                   " --disk " + tmux_test::quote(disk_) + " install");
        std::string question = wait_unwrapped(pane, "[y/n]");
        ASSERT_FALSE(question.empty()) << pane.screen();
        // A blank may be lost where a line wraps: compared without blanks.
        question.erase(std::remove(question.begin(), question.end(), ' '), question.end());
        EXPECT_NE(question.find("InstallVarekondisk0(64MiB,VIRTUALDISKhd.img)?"), std::string::npos) << question;
        EXPECT_EQ(std::count(question.begin(), question.end(), '?'), 1) << "one question only:\n" << question;
        pane.keys(answer);
        pane.keys("Enter");
        const int status = pane.exitStatus();
        pane.stop();
        if (*answer == 'n') {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(test_support::read_file(disk_), before) << "nothing written after n";
            EXPECT_FALSE(test_support::exists(prog_ + "/tracks.rrl"));
        } else {
            EXPECT_EQ(status, 0) << pane.screen();
            EXPECT_TRUE(test_support::exists(prog_ + "/tracks.rrl"));
        }
    }
    // In German the prompt offers the catalogue's word, and its first letter answers yes.
    ASSERT_NO_FATAL_FAILURE(speak_german());
    const std::string other = scratch_.file("other.img");
    ASSERT_TRUE(test_support::make_sparse(other, 64ull << 20));
    tmux_test::Session pane;
    pane.use_directory(scratch_.subdir("tmux-ger"));
    pane.start(tmux_test::quote(test_support::setup_program()) + " --dir " + tmux_test::quote(prog_) + " --disk " +
               tmux_test::quote(other) + " install");
    const std::string question = wait_unwrapped(pane, "[j/n]");
    ASSERT_FALSE(question.empty()) << pane.screen();
    EXPECT_NE(question.find("installieren?"), std::string::npos) << question;
    EXPECT_EQ(question.rfind("setup: Platte 0 (", 0), 0u) << question;
    pane.keys("j");
    pane.keys("Enter");
    EXPECT_EQ(pane.exitStatus(), 0) << pane.screen();
    pane.stop();
}

}  // namespace

namespace {

// A build under a directory closed to others (a clone in root's home): the program there
// cannot be started by an unprivileged user, its reachable copy can.
TEST(ClosedBuild, UnprivilegedRunsUseAReachableCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    if (!test_support::have_tool("setpriv")) GTEST_SKIP() << "no setpriv";
    if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
    ScratchDir home("closed_home");
    ASSERT_EQ(chmod(home.path().c_str(), 0700), 0);
    const std::string closed = home.subdir("clone/build/dist") + "/setup";
    ASSERT_TRUE(test_support::write_file(closed, test_support::read_file(test_support::setup_program())));
    ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> argv = nobody;
    argv.insert(argv.end(), {closed, "--version"});
    // Whether the closed one starts depends on the system (some let exec through where a
    // plain open is refused); the copy must start everywhere.
    (void)test_support::run_program(argv);

    ScratchDir scratch("reachable");
    std::string why;
    const std::string copy = test_support::reachable_program_copy(scratch, &why, closed);
    ASSERT_FALSE(copy.empty()) << why;
    argv = nobody;
    argv.insert(argv.end(), {copy, "--version"});
    RunResult r = test_support::run_program(argv);
    EXPECT_EQ(r.status, 0) << r.both();
    EXPECT_EQ(r.out, "setup 3.21.00\n");
}

}  // namespace
