#pragma once
// The entry of setup: prepare the disks, merge the update file into the configuration,
// load the tables, run the user interface (again after a change of language), write the
// configuration back. The run's places and user are the session's.
#include <cstdint>
#include <functional>
#include <string>

#include "config/cli.h"
#include "config/clock.h"
#include "config/environment.h"
#include "shell/options.h"

namespace install {
class Session;
}

namespace shell {

// The steps of the main sequence that belong to other parts, handed in by main: one run
// of the user interface (catalogue already loaded: build the application, post the
// start-up command, run the event loop, destroy everything; none: no interface runs), the
// diskette preparation (returns 0, 1 or 2) and the loading of the saved-track table.
struct MainSteps {
    std::function<void(install::Session& session)> userInterface;
    int (*bootDiskette)(install::Session& session) = nullptr;
    void (*trackTable)(install::Session& session) = nullptr;
};

// The main sequence. With a command (its words checked into `args`), the command runs in
// place of the user interface, talking to the session's user, and its status is returned;
// otherwise the exit status (0, or 128 after "MM.runs"). Disk refusals end it early with
// status 1. Only the user interface and the commands that change things merge the update
// file and save the configuration; the others read both files and leave them as they are.
// The session's state directory, when set and not the program directory, takes the files
// setup changes; what it lacks is read from the program directory.
int run_main_sequence(install::Session& session, const Options& options, const cli::Command* command = nullptr,
                      const cli::Args* args = nullptr, const MainSteps& steps = MainSteps{});

// The configured tables as the main sequence merges them (for tests and tools); with
// `apply` false nothing on disk changes.
void merge_configuration(const config::Places& places, const config::Clock& clock, config::Catalogues& catalogues,
                         bool apply = true);

}  // namespace shell
