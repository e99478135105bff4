#include "install/disk_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/machine.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_port.h"

namespace {

// What the work was handed, when it ran.
struct Seen {
    bool ran = false;
    int index = -2;
    bool json = false, yes = false;
    std::string subject;
};
Seen seen;

int work(install::DiskTask& task) {
    seen.ran = true;
    seen.index = task.disk.index();
    seen.json = task.json;
    seen.yes = task.yes;
    seen.subject = task.call.subject();
    // The handle is the disk at its place, ready for reads.
    uint8_t sector[512];
    if (task.disk && task.disk.read(0, 1, sector) != 0) return cli::kExitFailed;
    return cli::kExitOk;
}

// Refuses everything before a disk is chosen when --json is given.
int refuse_json(cli::Invocation& call) { return call.args.has("--json") ? cli::kExitFailed : -1; }

constexpr cli::Option own[] = {{"--json", cli::OptionKind::kFlag, nullptr, "as JSON"}};
constexpr auto options = install::disk_options<install::kAsks>(own);
constexpr install::DiskCommand one{.work = work};
constexpr install::DiskCommand any{.work = work, .indexOptional = true};
constexpr install::DiskCommand guarded{.work = work, .before = refuse_json};
const cli::Command oneCommand = {.name = "one", .run = install::on_disk<one>, .options = options.data()};
const cli::Command anyCommand = {.name = "any", .run = install::on_disk<any>, .options = options.data()};
const cli::Command guardedCommand = {.name = "guarded", .run = install::on_disk<guarded>, .options = options.data()};

TEST(DiskCommand, FindsTheDiskOnceAndHandsItToTheWork) {
    test_support::MachineGuard machine;
    disk::DiskTable disks;
    test_support::ScratchDir scratch("disk-command");
    ASSERT_TRUE(scratch.ok());
    ASSERT_TRUE(test_support::attach_images(disks, {scratch.file("a.img"), scratch.file("b.img")}, 4096));
    const struct {
        const cli::Command* command;
        std::vector<std::string> words;
        int status;
        bool ran;
        int index;  // the handle's; -1 for none
        const char* subject;
        bool json, yes;
    } cases[] = {
        {&oneCommand, {"one"}, cli::kExitOk, true, 0, "disk 0", false, false},
        {&oneCommand, {"one", "--index", "1", "--json", "--yes"}, cli::kExitOk, true, 1, "disk 1", true, true},
        // No such disk: the work never runs.
        {&oneCommand, {"one", "--index", "2"}, cli::kExitFailed, false, -2, "", false, false},
        // Without --index a command for every disk gets none and speaks as itself.
        {&anyCommand, {"any"}, cli::kExitOk, true, -1, "", false, false},
        {&anyCommand, {"any", "--index", "1"}, cli::kExitOk, true, 1, "disk 1", false, false},
        {&anyCommand, {"any", "--index", "3"}, cli::kExitFailed, false, -2, "", false, false},
        // What the command settles before its disk ends the run there.
        {&guardedCommand, {"guarded", "--json"}, cli::kExitFailed, false, -2, "", false, false},
        {&guardedCommand, {"guarded", "--yes"}, cli::kExitOk, true, 0, "disk 0", false, true},
    };
    for (const auto& c : cases) {
        seen = Seen{};
        test_support::ScriptedPort port;
        const config::Places nowhere;
        const std::vector<std::string> noNames;
        EXPECT_EQ(cli::run_command_words(*c.command, c.words,
                                         cli::RunWith{port, nowhere, noNames, nullptr, &disks}),
                  c.status)
            << c.words.size() << c.words[0];
        EXPECT_EQ(seen.ran, c.ran) << c.words[0];
        if (!c.ran) continue;
        EXPECT_EQ(seen.index, c.index) << c.words[0];
        EXPECT_EQ(seen.subject, c.subject) << c.words[0];
        EXPECT_EQ(seen.json, c.json) << c.words[0];
        EXPECT_EQ(seen.yes, c.yes) << c.words[0];
    }
}

}  // namespace
