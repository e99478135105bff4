// Installation, removal, font and variant through the real menus of setup in a tmux pane,
// on a scratch copy of the program directory and a scratch disk image.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "disk/records.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/tui/setup_tui.h"

namespace {

constexpr uint32_t kSpt = 63;

class InstallTui : public tmux_test::SetupTui {
protected:
    void SetUp() override {
        SetupTui::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // An empty disk with a recognisable first track.
        std::vector<uint8_t> head(2 * kSpt * 512);
        for (size_t i = 0; i < head.size(); ++i) head[i] = uint8_t(i * 7 + i / 512);
        head[510] = 0x55;
        head[511] = 0xAA;
        for (int i = 446; i < 510; ++i) head[size_t(i)] = 0;
        ASSERT_TRUE(test_support::patch_file(disk(), 0, head));
        original_ = head;
    }

    std::vector<uint8_t> tracks() const {
        std::vector<uint8_t> data(original_.size());
        std::ifstream in(disk(), std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) data.clear();
        return data;
    }
    void ini(const std::string& key, const std::string& value) { set_setting(key, value); }
    // The command line's own installation, for the removal cases.
    void installByCommand() {
        const std::string out = command("install --yes");
        ASSERT_NE(out.find("has been installed"), std::string::npos) << out;
    }

    enum Submenu { kOperations, kSettings };
    void menu(int mainDowns, Submenu which, int subDowns) {
        SetupTui::menu(mainDowns, subDowns, which == kOperations ? "Partition editor" : "Setup options");
    }

    std::vector<uint8_t> original_;
};

TEST_F(InstallTui, TrackDialogInstallsOnTrackOneAndRemoveRestoresIt) {
    ini("AskForTrack", "yes");
    start();
    menu(2, kOperations, 0);
    ASSERT_TRUE(waitFor("Varek track")) << screen();
    EXPECT_NE(screen().find("Default track"), std::string::npos);
    keys("Down");
    keys("Down");  // Track 1
    keys("Enter");
    ASSERT_TRUE(waitFor("on track 1")) << screen();
    keys("Enter");
    std::vector<uint8_t> now = tracks();
    ASSERT_EQ(now.size(), original_.size());
    EXPECT_EQ(now[kSpt * 512 + 423], 1) << "the loader block of track 1 names its track";
    EXPECT_EQ(access((prog_ + "/hdft00.bin").c_str(), F_OK), 0);

    // The operations menu closed; the main menu's focus is still on "Operations".
    ASSERT_TRUE(waitFor("Licence agreement")) << screen();
    menu(0, kOperations, 1);
    ASSERT_TRUE(waitFor("has been removed")) << screen();
    keys("Enter");
    now = tracks();
    EXPECT_TRUE(std::equal(now.begin() + kSpt * 512, now.end(), original_.begin() + kSpt * 512))
        << "track 1 holds its old content again";
    quit();
}

TEST_F(InstallTui, CancelledTrackDialogWritesNothing) {
    ini("AskForTrack", "yes");
    start();
    menu(2, kOperations, 0);
    ASSERT_TRUE(waitFor("Varek track")) << screen();
    keys("Escape");
    EXPECT_TRUE(waitFor("Licence agreement")) << screen();
    EXPECT_EQ(screen().find("installed"), std::string::npos) << screen();
    EXPECT_EQ(tracks(), original_);
    EXPECT_NE(access((prog_ + "/hdft00.bin").c_str(), F_OK), 0) << "no copy saved";
    quit();
}

TEST_F(InstallTui, ManualRemovalMethods) {
    struct Case {
        const char* name;
        bool standardMbr;
        const char* done;
    } cases[] = {
        {"track image file", false, "The track has been restored"},
        {"standard boot program", true, "A standard master boot program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(test_support::remove_files(prog_, {"hd*.bin", "tracks.rrl"}), 0);
        installByCommand();
        // The saved copy is moved away: only the manual ways are left.
        ASSERT_EQ(rename((prog_ + "/hdft00.bin").c_str(), (prog_ + "/hdmine.bin").c_str()), 0);
        ASSERT_EQ(unlink((prog_ + "/tracks.rrl").c_str()), 0);
        std::ofstream(prog_ + "/other.bin") << "not offered";
        const std::vector<uint8_t> installed = tracks();
        start();
        menu(2, kOperations, 1);
        ASSERT_TRUE(waitFor("No saved copy")) << screen();
        keys("Enter");  // Yes
        ASSERT_TRUE(waitFor("Restore the track from an image file")) << screen();
        EXPECT_NE(screen().find("Write a standard master boot program"), std::string::npos) << screen();
        if (c.standardMbr) keys("Down");
        keys("Enter");  // Continue
        if (!c.standardMbr) {
            ASSERT_TRUE(waitFor("Track image file")) << screen();
            EXPECT_NE(screen().find("hdmine.bin"), std::string::npos) << screen();
            EXPECT_EQ(screen().find("other.bin"), std::string::npos) << screen();
            keys("Tab");   // into the list: "[..]", then the file
            keys("Down");
            keys("Enter");
        }
        ASSERT_TRUE(waitFor(c.done)) << screen();
        keys("Enter");
        const std::vector<uint8_t> now = tracks();
        ASSERT_EQ(now.size(), original_.size());
        if (c.standardMbr) {
            // The boot program changed and the loader block went; the disk signature, the
            // partition table and the product's sectors stay.
            EXPECT_NE(std::vector<uint8_t>(now.begin(), now.begin() + 416),
                      std::vector<uint8_t>(installed.begin(), installed.begin() + 416));
            EXPECT_EQ(std::vector<uint8_t>(now.begin() + 416, now.begin() + 440), std::vector<uint8_t>(24, 0));
            // The configuration block stops naming the product's install record.
            std::vector<uint8_t> expected = installed;
            expected[512 + disk::kConfigRecordOffset] = expected[512 + disk::kConfigRecordOffset + 1] = 0;
            EXPECT_TRUE(std::equal(now.begin() + 440, now.end(), expected.begin() + 440));
        } else {
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + kSpt * 512, original_.begin()))
                << "track 0 holds its old content again";
        }
        quit();
        stop();
        unlink(dir_.file("rc").c_str());
    }
}

TEST_F(InstallTui, FontChoiceIsStored) {
    start();
    menu(3, kSettings, 0);
    ASSERT_TRUE(waitFor("(built-in)")) << screen();
    keys("Enter");  // Change
    ASSERT_TRUE(waitFor("Choose a font")) << screen();
    const std::string list = screen();
    // Byte order: "(built-in)" first, then the files.
    EXPECT_LT(list.find("(built-in)"), list.find("bold437.fnt")) << list;
    EXPECT_LT(list.find("bold437.fnt"), list.find("fixed437.fnt")) << list;
    keys("Down");
    keys("Enter");
    ASSERT_TRUE(waitFor("bold437.fnt")) << screen();
    EXPECT_EQ(screen().find("Choose a font"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("(built-in)"), std::string::npos) << screen();
    keys("Tab");  // from Change on to OK
    keys("Enter");
    EXPECT_TRUE(waitFor("Licence agreement")) << screen();
    EXPECT_EQ(screen().find("bold437.fnt"), std::string::npos) << screen();
    quit();
    EXPECT_EQ(setting("Font.Varek"), "bold437.fnt");
}

TEST_F(InstallTui, VariantChoiceIsStored) {
    start();
    menu(3, kSettings, 1);
    ASSERT_TRUE(waitFor("(•) English")) << screen();
    EXPECT_NE(screen().find("(•) Professional"), std::string::npos) << screen();
    keys("Down");  // Deutsch
    keys("Tab");
    keys("Down");  // Lite
    keys("Enter");
    EXPECT_TRUE(waitFor("Licence agreement")) << screen();
    quit();
    EXPECT_EQ(setting("VarekLanguage"), "ger");
    EXPECT_EQ(setting("Modification"), "lite");
}

}  // namespace
