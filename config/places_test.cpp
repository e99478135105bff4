// Where a run's files are found: the directory of changing files first, the program
// directory for what ships, and a new file under its lower-case name.
#include "config/places.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/scratch.h"

namespace {

class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        places_.program = scratch_.subdir("program");
        places_.state = scratch_.subdir("state");
        places_.start = scratch_.subdir("start");
        for (const char* f : {"program/FONTS.INI", "program/setup.ini", "state/setup.ini", "state/Tracks.RRL"})
            std::ofstream(scratch_.file(f)) << "x";
    }
    test_support::ScratchDir scratch_{"places_test"};
    config::Places places_;
};

TEST_F(PlacesTest, ChangingFilesFirstThenWhatShips) {
    const std::string p = places_.program, s = places_.state;
    struct Case {
        const char* name;
        std::string read, file;
    } cases[] = {
        {"setup.ini", s + "/setup.ini", s + "/setup.ini"},    // changed: the state's
        {"fonts.ini", p + "/FONTS.INI", s + "/fonts.ini"},    // shipped only, matched without case
        {"tracks.rrl", s + "/Tracks.RRL", s + "/Tracks.RRL"},  // the existing spelling is kept
        {"Move.JNL", s + "/move.jnl", s + "/move.jnl"},        // nowhere: a new lower-case file
        {"/elsewhere/x.bin", "/elsewhere/x.bin", "/elsewhere/x.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(places_.read(c.name), c.read) << c.name;
        EXPECT_EQ(places_.file(c.name), c.file) << c.name;
    }
    // Without a state directory the program directory takes the changing files too.
    places_.state.clear();
    EXPECT_EQ(places_.changing(), p);
    EXPECT_EQ(places_.read("fonts.ini"), p + "/FONTS.INI");
    EXPECT_EQ(places_.file("setup.ini"), p + "/setup.ini");
}

TEST_F(PlacesTest, UserPathsStartWhereSetupStarted) {
    EXPECT_EQ(places_.user_path("hd.img"), places_.start + "/hd.img");
    EXPECT_EQ(places_.user_path("../hd.img"), places_.start + "/../hd.img");
    EXPECT_EQ(places_.user_path("/dev/loop0"), "/dev/loop0");
    EXPECT_EQ(config::Places{}.user_path("hd.img"), "hd.img");
}

}  // namespace
