/*
 * Goes through the simulated host profiles and checks the type and version detected, whether the
 * host is refused and with what message, and whether drive locking reaches the volume lock log.
 * Messages are caught by a presenter function that stores them in a string. Presenter, message
 * text and simulated machine are global, so the test puts them back at the end.
 */
#include "shell/host.h"

#include <gtest/gtest.h>

#include "config/catalog.h"
#include "config/message_box.h"
#include "platform/vpc.h"

namespace {

std::string shown;
// Joins text and flags, so that one comparison checks both.
int record(const char* text, uint16_t flags) {
    shown = std::string(text) + "|" + std::to_string(flags);
    return cmOK;
}

TEST(HostDetection, EveryProfileGivesItsType) {
    struct Case {
        const char* profile;
        uint8_t type;
        uint32_t major, minor;
        bool refused;
    } cases[] = {
        {"dos", shell::kHostDos, 6, 22, false},
        {"win3", shell::kHostWin3Standard, 0, 0, false},
        {"win3enh", shell::kHostWin3Enhanced, 0, 0, false},
        {"win9x", shell::kHostWin9x, 0, 0, false},
        {"nt", shell::kHostWinNt, 0, 0, true},
        {"desqview", shell::kHostDesqview, 0, 0, true},
        {"os2", shell::kHostOs2, 0, 0, true},
        {"os2dos", shell::kHostOs2LowVersion, 0, 0, true},
        {"e6", shell::kHostE6, 2, 5, true},
    };
    // A profile added without a row here makes the test fail.
    ASSERT_EQ(vpc::host_profiles().size(), std::size(cases));
    messageEnv.set(String("nonDOS"), String("Not under plain DOS"));
    set_message_presenter(record);
    for (const Case& c : cases) {
        vpc::reset();
        ASSERT_TRUE(vpc::set_host_profile(c.profile));
        shell::detect_host();
        EXPECT_EQ(shell::hostInfo.type, c.type) << c.profile;
        EXPECT_EQ(shell::hostInfo.major, c.major) << c.profile;
        EXPECT_EQ(shell::hostInfo.minor, c.minor) << c.profile;
        // Emptied for each profile, since an accepted host must show nothing and an earlier
        // refusal would still be there.
        shown.clear();
        EXPECT_EQ(shell::refuse_foreign_host(), c.refused) << c.profile;
        EXPECT_EQ(shown, c.refused ? "Not under plain DOS|1024" : "") << c.profile;
        // Only Windows 9x locks the drive.
        vpc::clear_volume_lock_log();
        // Both calls return 0 on every profile, so only the log tells them apart: two entries, for
        // lock and unlock, or none.
        EXPECT_EQ(shell::lock_drive(0x80), 0);
        EXPECT_EQ(shell::unlock_drive(0x80), 0);
        EXPECT_EQ(vpc::volume_lock_log().size(), c.type == shell::kHostWin9x ? 2u : 0u)
            << c.profile;
    }
    set_message_presenter(nullptr);
    messageEnv.clear();
    vpc::reset();
}

// A rejected name leaves the profile that was in force.
TEST(HostDetection, UnknownProfileIsRejected) {
    vpc::reset();
    EXPECT_FALSE(vpc::set_host_profile("beos"));
    EXPECT_STREQ(vpc::host_profile_name(), "dos");
}

}  // namespace
