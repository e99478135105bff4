// The main sequence in this process, with a session of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "install/session.h"
#include "install/track_backup.h"
#include "shell/startup.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_port.h"

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What a run writes is dated by its session's clock, not the host's: the header over the
// settings the save adds, and the check data of a track copy made during the run.
TEST(MainSequence, WhatTheRunWritesIsDatedByTheSessionsClock) {
    test_support::EnvVarGuard utc("TZ", "UTC");
    test_support::MachineGuard machine;
    test_support::ScratchDir dir;
    ASSERT_TRUE(test_support::make_sparse(dir.file("disk.img"), 1 << 20));
    std::ofstream(dir.file("setup.ini")) << "AskForTrack = yes\n";

    test_support::ScriptedPort user;
    disk::DiskTable disks;
    install::Session session(dir.places(), user, disks);
    session.clock = config::Clock::fixed(1800000000);  // Fri Jan 15 08:00:00 2027 UTC
    shell::Options options;
    options.disks = {dir.file("disk.img")};
    shell::MainSteps steps;
    steps.trackTable = [](install::Session& s) { s.tracks.load(); };
    int64_t copyTime = -1;
    steps.userInterface = [&copyTime](install::Session& s) {
        s.catalogues.settings.set(String("Font.Varek"), String("bold.fnt"));  // not in the file yet
        install::InstallState state;
        std::memset(&state, 0, sizeof state);
        ASSERT_EQ(install::save_track_copy(s.tracks, disk::DiskHandle(s.disks, 0), &state, 0), 0);
        const std::vector<install::DiskCopy> copies = install::copies_of_disk(s.tracks, disk::DiskHandle(s.disks, 0), state);
        ASSERT_EQ(copies.size(), 1u);
        copyTime = copies[0].time;
    };
    shell::run_main_sequence(session, options, nullptr, nullptr, steps);

    EXPECT_EQ(copyTime, 1800000000);
    const std::string ini = text_of(dir.file("setup.ini"));
    const size_t header = ini.find("; =====[ Fri Jan 15 08:00:00 2027 ]=====\n");
    ASSERT_NE(header, std::string::npos) << ini;
    EXPECT_NE(ini.find("Font.Varek = bold.fnt", header), std::string::npos) << ini;
}

}  // namespace
