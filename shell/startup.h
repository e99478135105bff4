#pragma once
// The entry of setup: make the program directory current, prepare the disks, merge the
// update file into the configuration, load the tables, run the user interface (again
// after a change of language), write the configuration back, go home.
#include <cstdint>
#include <string>

#include "shell/cli.h"
#include "shell/options.h"

class UserPort;

namespace shell {

extern int32_t timesOpened;
extern bool restartRequested;
extern int bootDisketteState;  // 0, 1 or 2 (2 offers "MM.runs")
extern int32_t exitStatus;

// One run of the user interface (catalogue already loaded): build the application, post
// the start-up command, run the event loop, destroy everything. Installed by the text UI;
// without it no interface runs.
using UserInterfaceRun = void (*)();
void set_user_interface(UserInterfaceRun run);

// Optional steps of later subsystems: diskette preparation (returns 0, 1 or 2) and the
// saved-track table.
using BootDisketteStep = int (*)();
using TrackTableStep = void (*)();
void set_boot_diskette_step(BootDisketteStep step);
void set_track_table_step(TrackTableStep step);

// The main sequence. With a command (its words checked into `args`), the command runs in
// place of the user interface, talking to `user`, and its status is returned; otherwise the
// exit status (0, or 128 after "MM.runs"). Disk refusals end it early with status 1.
// Only the user interface and the commands that change things merge the update file and
// save the configuration; the others read both files and leave them as they are.
// `changing_dir`, when not empty and not the program directory, takes the files setup
// changes; what it lacks is read from the program directory.
int run_main_sequence(const Options& options, const std::string& program_dir,
                      const Command* command = nullptr, const Args* args = nullptr,
                      UserPort* user = nullptr, const std::string& changing_dir = "");

// The configured tables as the main sequence merges them (for tests and tools); with
// `apply` false nothing on disk changes.
void merge_configuration(bool apply = true);

}  // namespace shell
