/*
 * Checks host detection against each simulated host profile, and the ownership of conventional
 * memory blocks against the machine's count of free paragraphs. The detection test selects a
 * profile, runs detect_host, and then tries the refusal and the drive locks that depend on its
 * result.
 */
#include "disk/dos.h"

#include <gtest/gtest.h>

#include <iterator>

#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/scripted_port.h"

namespace {

TEST(HostDetection, EveryProfileGivesItsType) {
    struct Case {
        const char* profile;
        uint8_t type;
        uint32_t major, minor;
        bool refused;
    } cases[] = {
        {"dos", dos::kHostDos, 6, 22, false},
        {"win3", dos::kHostWin3Standard, 0, 0, false},
        {"win3enh", dos::kHostWin3Enhanced, 0, 0, false},
        {"win9x", dos::kHostWin9x, 0, 0, false},
        {"nt", dos::kHostWinNt, 0, 0, true},
        {"desqview", dos::kHostDesqview, 0, 0, true},
        {"os2", dos::kHostOs2, 0, 0, true},
        {"os2dos", dos::kHostOs2LowVersion, 0, 0, true},
        {"e6", dos::kHostE6, 2, 5, true},
    };
    test_support::MachineGuard machine;
    // A profile added to the machine without a row in this table fails here.
    ASSERT_EQ(vpc::host_profiles().size(), std::size(cases));
    test_support::TestCatalogues texts{{"nonDOS", "Not under plain DOS"}};
    for (const Case& c : cases) {
        test_support::MachineGuard fresh;
        ASSERT_TRUE(vpc::set_host_profile(c.profile));
        dos::detect_host();
        EXPECT_EQ(dos::hostInfo.type, c.type) << c.profile;
        EXPECT_EQ(dos::hostInfo.major, c.major) << c.profile;
        EXPECT_EQ(dos::hostInfo.minor, c.minor) << c.profile;
        test_support::ScriptedPort user{texts};
        EXPECT_EQ(dos::refuse_foreign_host(user), c.refused) << c.profile;
        EXPECT_EQ(user.texts(), c.refused ? "Not under plain DOS\n" : "") << c.profile;
        if (c.refused) {
            EXPECT_EQ(user.shown[0].flags, mfOKButton);
        }
        // Only Windows 9x locks the drive.
        vpc::clear_volume_lock_log();
        EXPECT_EQ(dos::lock_drive(0x80), 0);
        EXPECT_EQ(dos::unlock_drive(0x80), 0);
        // One entry for the lock and one for the unlock; on other hosts both return 0 before
        // reaching the interrupt.
        EXPECT_EQ(vpc::volume_lock_log().size(), c.type == dos::kHostWin9x ? 2u : 0u) << c.profile;
    }
}

TEST(HostDetection, UnknownProfileIsRejected) {
    test_support::MachineGuard machine;
    EXPECT_FALSE(vpc::set_host_profile("beos"));
    // A rejected name leaves the current profile in place.
    EXPECT_STREQ(vpc::host_profile_name(), "dos");
}

TEST(DosMemory, BlocksAreGivenBackByTheirOwner) {
    test_support::MachineGuard machine;
    const uint32_t before = vpc::free_paragraphs();
    {
        disk::DosMemory a(4096);
        ASSERT_TRUE(a);
        // 4096 / 16 + 1 = 257 paragraphs: the size is not rounded up, one paragraph is always
        // added.
        EXPECT_EQ(vpc::free_paragraphs(), before - 257);
        disk::DosMemory b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        EXPECT_NE(b.data(), nullptr);
        // The move hands over the same block, so the count must not change. The emptied source has
        // selector 0 and frees nothing, leaving b to return the block once at the closing brace.
        EXPECT_EQ(vpc::free_paragraphs(), before - 257);
    }
    EXPECT_EQ(vpc::free_paragraphs(), before);
    // 100000h bytes come to 65537 paragraphs, above the FFFFh limit, so dos_alloc returns an empty
    // block without asking DOS.
    disk::DosMemory tooLarge(0x10000u * 16);
    EXPECT_FALSE(tooLarge);
}

}  // namespace
