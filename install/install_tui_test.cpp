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

#include "tests/support/scratch_disk.h"
#include "tests/tui/tmux_session.h"

namespace {

using tmux_test::quote;
using tmux_test::run;

constexpr uint32_t kSpt = 63;

class InstallTui : public ::testing::Test, protected tmux_test::Session {
protected:
    void SetUp() override {
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        setup_ = std::string(VS_DIST_DIR) + "/setup";
        if (access(setup_.c_str(), X_OK) != 0) GTEST_SKIP() << "setup is not built";
        if (access((std::string(VS_DIST_DIR) + "/engprof.arh").c_str(), F_OK) != 0)
            GTEST_SKIP() << "the archives are not built";
        prog_ = dir_.file("prog");
        const std::string cmd = "mkdir " + quote(prog_) + " && cd " + quote(VS_DIST_DIR) +
                                " && cp *.arh *.fnt message.* fonts.ini fsc.ini " + quote(prog_) + " && cp " +
                                quote(VS_SOURCE_DIR "/data/setup.ini") + " " + quote(prog_) +
                                " && echo 'TimesOpened = 4' >> " + quote(prog_ + "/setup.ini");
        ASSERT_EQ(system(cmd.c_str()), 0);
        use_directory(dir_.path());
        // An empty 64 MB disk with a recognisable first track.
        std::vector<uint8_t> head(2 * kSpt * 512);
        for (size_t i = 0; i < head.size(); ++i) head[i] = uint8_t(i * 7 + i / 512);
        head[510] = 0x55;
        head[511] = 0xAA;
        for (int i = 446; i < 510; ++i) head[size_t(i)] = 0;
        int fd = open(disk().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        ASSERT_EQ(ftruncate(fd, off_t(64) << 20), 0);
        close(fd);
        original_ = head;
    }
    void TearDown() override {
        stop();
    }

    std::string disk() const { return dir_.file("hd.img"); }
    std::vector<uint8_t> tracks() const {
        std::vector<uint8_t> data(original_.size());
        int fd = open(disk().c_str(), O_RDONLY);
        if (fd < 0 || pread(fd, data.data(), data.size(), 0) != ssize_t(data.size())) data.clear();
        if (fd >= 0) close(fd);
        return data;
    }
    void ini(const std::string& key, const std::string& value) {
        const std::string cmd = "sed -i 's/^" + key + " .*/" + key + " = " + value + "/' " + quote(prog_ + "/setup.ini");
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string setting(const std::string& key) {
        std::ifstream in(prog_ + "/setup.ini");
        std::string l;
        while (std::getline(in, l)) {
            const size_t eq = l.find('=');
            if (eq == std::string::npos) continue;
            const size_t k = l.find_last_not_of(' ', eq - 1);
            if (k == std::string::npos || l.substr(0, k + 1) != key) continue;
            const size_t v = l.find_first_not_of(' ', eq + 1);
            return v == std::string::npos ? std::string() : l.substr(v);
        }
        return "<missing>";
    }
    // The command line's own installation, for the removal cases.
    void installByCommand() {
        const std::string out = run(quote(setup_) + " --dir " + quote(prog_) + " --disk " + quote(disk()) +
                                    " install --yes </dev/null 2>&1");
        ASSERT_NE(out.find("has been installed"), std::string::npos) << out;
    }

    void start() {
        Session::start(quote(setup_) + " --dir " + quote(prog_) + " --disk " + quote(disk()));
        ASSERT_TRUE(waitFor("Licence agreement")) << screen();
    }
    // From the main menu into a submenu entry: Downs from the focused main button, and
    // from the submenu's first one.
    enum Submenu { kOperations, kSettings };
    void menu(int mainDowns, Submenu which, int subDowns) {
        for (int i = 0; i < mainDowns; ++i) keys("Down");
        keys("Enter");
        ASSERT_TRUE(waitFor(which == kOperations ? "Partition editor" : "Setup options")) << screen();
        for (int i = 0; i < subDowns; ++i) keys("Down");
        keys("Enter");
    }
    void quit() {
        // Esc until the main menu closes and the program ends.
        for (int i = 0; i < 3 && exitStatus(0) < 0; ++i) keys("Escape");
        EXPECT_EQ(exitStatus(), 0) << screen();
    }

    testing_support::ScratchDir dir_;
    std::string setup_, prog_;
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
        ASSERT_EQ(system(("rm -f " + quote(prog_) + "/hd*.bin " + quote(prog_ + "/tracks.rrl")).c_str()), 0);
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
            // Only the boot program changed; the partition table and the product stay.
            EXPECT_NE(std::vector<uint8_t>(now.begin(), now.begin() + 416),
                      std::vector<uint8_t>(installed.begin(), installed.begin() + 416));
            EXPECT_TRUE(std::equal(now.begin() + 416, now.end(), installed.begin() + 416));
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
