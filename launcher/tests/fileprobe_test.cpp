// fileprobe.com in the emulator: the write side of the DOS file layer, checked by the
// console report and by the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dosemu.h"
#include "tests/support/scratch.h"

namespace {

const std::string kBefore = "; Varek\r\nTimesOpened = 3\r\nVarekLanguage=eng  ; default\r\n";
// An existing key is rewritten in place and loses its trailing comment; a new key goes below a
// dated heading. The date is the fixed one from the emulator's clock.
const std::string kAfter =
    "; Varek\r\nTimesOpened = 7\r\nVarekLanguage = eng\r\n\r\n\r\n"
    "; =====[ Tue Mar  1 09:05:07 2022 ]=====\r\nNewKey = new value\r\n";

struct Outcome {
    DosEmu::Result result;
    std::string ini;
};

// A null ini_name runs the program without a SETUP.INI.
Outcome run(const test_support::ScratchDir& s, bool old_dos, const char* ini_name) {
    EXPECT_TRUE(s.ok());
    if (ini_name) {
        EXPECT_TRUE(test_support::write_text(s.file(ini_name), kBefore));
    }
    s.subdir("SubDir");
    DosEmu emu(s.path());
    emu.old_dos = old_dos;
    EXPECT_TRUE(emu.load(test_support::read_file(VS_FILEPROBE_COM)));
    // Braced initialisers are evaluated left to right, so the program has finished before its file
    // is read. The lower-case name is the spelling the emulator gives to files it creates.
    return Outcome{emu.run(), test_support::read_text(s.file("setup.ini"))};
}

TEST(FileProbe, SavesSetupIniInPlaceAndReportsEachCall) {
    // Before DOS 3.3 there is no commit call; the write still counts as done.
    for (bool old_dos : {false, true}) {
        SCOPED_TRACE(old_dos ? "old DOS" : "DOS 5");
        test_support::ScratchDir s("fileprobe_test");
        Outcome r = run(s, old_dos, "SETUP.INI");
        EXPECT_EQ(r.result.stop, DosEmu::Stop::Exit) << r.result.problem;
        EXPECT_EQ(r.result.status, 0);
        std::string size = std::to_string(kAfter.size());
        // The expected text has 113 bytes; 5 back from the end is 108, and the five bytes read
        // there are "lue" and the line end.
        std::string back = std::to_string(kAfter.size() - 5);
        // The "write 7" in the report matches the 7 bytes of "; end\r\n" expected at the end of
        // the file below.
        EXPECT_EQ(r.result.console,
                  "load 0 save 0\r\nkinds 1 0 2 temporary -1 rename -1\r\n"
                  "size " + size + " back " + back + " before-start -1 past-start -1 here " + back +
                  " read 5 [lue\r\n] write 7 empty 0 flush 0 close 0 again -1\r\n");
        // The rename went over the old file, whose name the directory kept.
        EXPECT_EQ(r.ini, kAfter + "; end\r\n");
        EXPECT_FALSE(std::filesystem::exists(s.file("$env$.tmp")));
        EXPECT_TRUE(std::filesystem::exists(s.file("SETUP.INI")) || std::filesystem::exists(s.file("setup.ini")));
        // The message is evaluated only on failure, so front() isn't called on an empty list.
        EXPECT_TRUE(r.result.stray.empty()) << r.result.stray.front();
    }
}

TEST(FileProbe, MissingSetupIniIsReportedAndNothingIsCreated) {
    test_support::ScratchDir s("fileprobe_test");
    Outcome r = run(s, false, nullptr);
    EXPECT_EQ(r.result.stop, DosEmu::Stop::Exit) << r.result.problem;
    // The program still tries to save after the failed load; the checks below make sure that this
    // leaves neither the file nor its temporary.
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.console, "load 1 save 1\r\nkinds 0 0 2 temporary -1 rename -1\r\nno SETUP.INI\r\n");
    EXPECT_FALSE(std::filesystem::exists(s.file("setup.ini")));
    EXPECT_FALSE(std::filesystem::exists(s.file("$env$.tmp")));
}

}  // namespace
