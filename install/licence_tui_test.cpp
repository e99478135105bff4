// Where the licence window stands in the first frame that shows it, at the first run and
// from the main menu, on the classic screen and on a wider and taller one: the real
// program in a tmux pane, read back as fast as tmux gives the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/scratch.h"
#include "tests/tui/tmux_session.h"

namespace {

using tmux_test::quote;

constexpr const char* kTitle = "Licence agreement";

// Characters (not bytes) in front of `at` in a UTF-8 line.
int column_of(const std::string& line, size_t at) {
    int n = 0;
    for (size_t i = 0; i < at && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++n;
    return n;
}

struct Place {
    int left = -1, top = -1;  // the frame's corner, 0-based; -1 while not shown
};

// The top left corner of the frame whose title line holds the licence's title.
Place licence_place(const std::string& screen) {
    std::istringstream in(screen);
    std::string line;
    for (int row = 0; std::getline(in, line); ++row) {
        if (line.find(kTitle) == std::string::npos) continue;
        for (const char* corner : {"\u2554", "\u250C"}) {
            const size_t at = line.find(corner);
            if (at != std::string::npos) return Place{column_of(line, at), row};
        }
    }
    return Place{};
}

struct Screen {
    const char* what;
    int columns, rows;
    int left, top;  // where the 80 x 23 window belongs: centred between header and footer
};

const Screen kScreens[] = {
    {"80x25", 80, 25, 0, 1},
    {"120x40", 120, 40, 20, 8},
    {"101x30", 101, 30, 10, 3},  // odd widths round down, as every centred window does
};

void PrintTo(const Screen& s, std::ostream* out) { *out << s.what; }

class LicencePlace : public ::testing::TestWithParam<Screen>, protected tmux_test::Session {
protected:
    void SetUp() override {
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini", "fsc.ini",
                                                             "setup.ini"}))
            << "the program directory is not built";
        ASSERT_TRUE(test_support::make_sparse(dir_.file("hd.img"), 64u << 20));
        use_directory(dir_.path());
    }
    void TearDown() override { stop(); }

    // The place of the window in the first screen that shows its title, polled without
    // waiting for the screen to settle: a window drawn elsewhere first and moved later
    // is caught in its first place.
    Place first_frame(int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const Place p = licence_place(screen());
            if (p.left >= 0) return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Place{};
    }

    bool gone(int seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (licence_place(screen()).left >= 0)
            if (std::chrono::steady_clock::now() >= end) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }

    test_support::ScratchDir dir_{"licence-tui"};
    std::string prog_;
};

TEST_P(LicencePlace, CentredInTheFirstFrameAtTheFirstRunAndFromTheMenu) {
    const Screen& s = GetParam();
    start(quote(test_support::setup_program()) + " --dir " + quote(prog_) + " --disk " + quote(dir_.file("hd.img")),
          s.columns, s.rows);
    Place p = first_frame();
    ASSERT_GE(p.left, 0) << "no licence at the first run: " << screen();
    EXPECT_EQ(p.left, s.left) << "first run: " << screen();
    EXPECT_EQ(p.top, s.top) << "first run: " << screen();

    ASSERT_TRUE(waitFor("I agree")) << screen();
    keys("Enter");  // Agree
    ASSERT_TRUE(waitFor("Documentation")) << screen();
    ASSERT_TRUE(gone()) << "the licence stays: " << screen();
    keys("Enter", 0);  // "MM.lics", the first entry: the agreement again
    p = first_frame();
    ASSERT_GE(p.left, 0) << "no licence from the menu: " << screen();
    EXPECT_EQ(p.left, s.left) << "from the menu: " << screen();
    EXPECT_EQ(p.top, s.top) << "from the menu: " << screen();

    ASSERT_TRUE(waitFor("I decline")) << screen();
    keys("Escape");  // declined: the program ends
    EXPECT_EQ(exitStatus(), 0) << screen();
}

INSTANTIATE_TEST_SUITE_P(Screens, LicencePlace, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string("s") + info.param.what; });

}  // namespace
