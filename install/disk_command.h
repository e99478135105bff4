#pragma once
// The opening every subcommand that works on one disk shares: its options end with --yes
// (where it asks) and --index; the disk of --index is found once, named as the subject of
// the command's messages and handed to the command's work with --json and --yes read.
// A new command on a disk is its option table and its work:
//
//   constexpr cli::Option own[] = {{"--json", cli::OptionKind::kFlag, nullptr, "..."}};
//   constexpr auto options = install::disk_options<0>(own);
//   int work(install::DiskTask& task) { ... task.disk ... }
//   constexpr install::DiskCommand on_one{work};
//   const cli::Command my_command = {.name = "mine", .run = install::on_disk<on_one>,
//                                    .options = options.data()};
#include <stddef.h>

#include <array>
#include <utility>

#include "config/cli.h"
#include "disk/disks_command.h"
#include "disk/handle.h"
#include "install/run_lock.h"
#include "install/session.h"

namespace install {

enum : unsigned {
    kAsks = 1,  // the command asks questions: --yes answers them
};

// The command's own options, then --yes (with kAsks), then --index, then the end.
template <unsigned Flags, size_t N>
constexpr std::array<cli::Option, N + ((Flags & kAsks) ? 3 : 2)> disk_options(const cli::Option (&own)[N]) {
    std::array<cli::Option, N + ((Flags & kAsks) ? 3 : 2)> out{};
    size_t i = 0;
    for (const cli::Option& o : own) out[i++] = o;
    if (Flags & kAsks) out[i++] = cli::kYesOption;
    out[i++] = cli::kIndexOption;
    out[i] = cli::kEndOfOptions;
    return out;
}

// What the work of a command on one disk receives.
class DiskTask {
public:
    DiskTask(cli::Invocation& call, disk::DiskHandle disk)
        : call(call), args(call.args), user(call.user), disk(std::move(disk)), json(args.has("--json")),
          yes(args.has("--yes")) {}
    DiskTask(const DiskTask&) = delete;
    DiskTask& operator=(const DiskTask&) = delete;

    cli::Invocation& call;
    const cli::Args& args;
    UserPort& user;
    // The disk of --index; empty only for a command whose --index may be left out.
    const disk::DiskHandle disk;
    const bool json, yes;

    // The run's table of saved tracks (the session's).
    TrackTable& tracks() const { return call.session().tracks; }

    // Takes the run lock of the disk for the rest of the run; false after the lock's
    // message.
    bool lock(RunLock::Purpose purpose = RunLock::kWrites) { return lock_.take(tracks(), disk, user, purpose).ok(); }

private:
    RunLock lock_;
};

// How a command on one disk runs; Task is DiskTask or a task made from it (a partition
// layout's, partitions/disk_layout.h).
template <class Task>
struct DiskCommandOf {
    int (*work)(Task& task) = nullptr;
    // What the command checks, or does instead, before its disk is chosen (its messages
    // name the command): -1 to go on, or the exit status.
    int (*before)(cli::Invocation& call) = nullptr;
    // Without --index the command works on no one disk (every disk, say): the task's disk
    // is then empty and the subject stays the command.
    bool indexOptional = false;
};
using DiskCommand = DiskCommandOf<DiskTask>;

template <class Task>
int run_on_disk(cli::Invocation& call, const DiskCommandOf<Task>& command) {
    if (command.before)
        if (const int r = command.before(call); r >= 0) return r;
    disk::DiskHandle disk;
    if (!command.indexOptional || call.args.has("--index")) {
        disk = disk::chosen_disk(call);
        if (!disk) return cli::kExitFailed;
    }
    Task task(call, std::move(disk));
    return command.work(task);
}

// The run function of a cli::Command on one disk.
template <const auto& Command>
int on_disk(cli::Invocation& call) {
    return run_on_disk(call, Command);
}

}  // namespace install
