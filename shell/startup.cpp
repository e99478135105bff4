#include "shell/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/cli.h"
#include "config/catalog.h"
#include "platform/sysio.h"
#include "disk/disks.h"
#include "disk/machine_setup.h"
#include "install/session.h"
#include "platform/hostio.h"
#include "shell/places.h"

namespace shell {

namespace {

void change_directory(const std::string& dir) {
    if (!hostio::change_directory(dir))
        cli::report("%s: %s", dir.c_str(), std::strerror(errno));
}

// "TimesOpened": leading blanks and a sign, digits up to the first other character.
int32_t parse_counter(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return int32_t(value);
}

void load_catalogue() {
    String code = setupEnv.lookup(String("SetupLanguage"));
    String file = code.length() ? String("message.") + code : String("message.eng");
    // Without its catalogue every message of the program would be empty.
    if (sys::file_kind(file.text()) != 1) {
        const std::string cwd = hostio::current_directory();
        const char* here = cwd.empty() || cwd.size() >= 512 ? "." : cwd.c_str();
        cli::report_key("CLI.nocatalogue", "the message catalogue %s is missing from the program directory %s",
                        file.text(), here);
    }
    // What was read before (the early catalogue, the language of the last round) gives way.
    messageEnv.clear();
    messageEnv.load(file.text());
}

}  // namespace


// The update file goes only once its settings are in setup.ini: a rename that fails or a
// run killed before its final save would otherwise lose them.
void merge_configuration(bool apply) {
    bool renamed = false;
    if (apply && sys::file_kind("setup.ini") != 1 && sys::file_kind("setup.upd") == 1) {
        renamed = sys::rename_over("setup.upd", "setup.ini") == 0;
        if (!renamed)
            cli::report("%s; %s", cli::keyed("CLI.updrename", "setup.upd could not become setup.ini").c_str(),
                        cli::keyed("CLI.keptfornext", "it is kept for the next run").c_str());
    }
    const bool update = sys::file_kind("setup.upd") == 1;
    setupEnv.load("setup.upd");
    setupEnv.load("setup.ini");
    if (!apply || !update || sys::file_kind("setup.ini") != 1) return;
    // Saved through the same temporary file as the final save: take turns with other runs.
    const int lock = hostio::lock_file(hostio::resolve("setup.lck"), 10000);
    const bool saved = setupEnv.save("setup.ini") == 0;
    hostio::unlock_file(lock);
    if (saved)
        sys::remove("setup.upd");
    else
        cli::report("%s; %s", cli::keyed("CLI.inifail", "setup.ini could not be saved").c_str(),
                    cli::keyed("CLI.updkept", "setup.upd is kept for the next run").c_str());
}

int run_main_sequence(install::Session& session, const Options& options, const cli::Command* command,
                      const cli::Args* args, const MainSteps& steps) {
    // 1-2: go to the program directory.
    const config::Places& places = session.places;
    const std::string startDirectory = places.start;
    change_directory(places.program);
    if (!places.state.empty() && places.state != places.program) {
        change_directory(places.state);
        hostio::set_read_fallback(places.program);
    }
    session.diskNames = options.disks;
    if (session.diskNames.empty()) session.diskNames.push_back("demo.img");

    // 3: the disks.
    disk::DiskSetup setup;
    for (const std::string& d : options.disks) setup.disks.push_back(places.user_path(d));
    setup.floppy = options.floppy.empty() ? std::string() : places.user_path(options.floppy);
    setup.cylinders = options.cylinders;
    setup.heads = options.heads;
    setup.sectors = options.sectors;
    setup.no_edd = options.no_edd;
    // A command that only shows may look at a mounted disk.
    setup.look_only = command && !(command->flags & cli::kChangesThings);
    std::string error;
    if (!disk::attach_disks(setup, &error)) {
        cli::report("%s", error.c_str());
        if (!startDirectory.empty()) change_directory(startDirectory);
        return 1;
    }
    disk::disk_table().enumerate();

    // 4-5: boot diskette, saved tracks.
    session.bootDisketteState = steps.bootDiskette ? steps.bootDiskette(session) : 0;
    if (steps.trackTable) steps.trackTable(session);

    // 6-8: configuration and tables. A command that only shows something changes no file.
    const bool saves = !command || (command->flags & cli::kChangesThings);
    if (saves) {
        // What a killed run left behind; the settings' temporary file only between saves.
        const int lock = hostio::lock_file(hostio::resolve("setup.lck"), 10000);
        if (lock >= 0) remove_leftovers(hostio::current_directory());
        hostio::unlock_file(lock);
    }
    merge_configuration(saves);
    fontsEnv.load("fonts.ini");
    fscEnv.load("fsc.ini");
    session.timesOpened = parse_counter(setupEnv.lookup(String("TimesOpened")).text());

    // 9: the user interface, or the command in its place.
    int status = 0;
    if (command) {
        load_catalogue();
        status = args ? cli::run_checked(*command, *args, session.run_with()) : cli::kExitUsage;
    } else {
        do {
            session.restartRequested = false;
            load_catalogue();
            if (steps.userInterface) steps.userInterface(session);
        } while (session.restartRequested);
        status = session.exitStatus;
    }

    // 10-12: write back, go home. The run counter counts runs of the interface.
    if (!command) {
        char counter[16];
        std::snprintf(counter, sizeof counter, "%ld", long(session.timesOpened));
        setupEnv.lookup(String("TimesOpened")).assign(String(counter));
    }
    // A settings file that cannot be written leaves the old one whole; the user is told
    // that this run's settings are not kept.
    // Every run saves through the same "$env$.tmp": two runs in one directory take turns
    // (on the run lock's file), or one would rename the other's half-written file.
    if (saves) {
        const int lock = hostio::lock_file(hostio::resolve("setup.lck"), 10000);
        if (setupEnv.save("setup.ini") != 0)
            cli::report("%s; %s", cli::keyed("CLI.inifail", "setup.ini could not be saved").c_str(),
                        cli::keyed("CLI.settingslost", "the settings of this run are lost").c_str());
        hostio::unlock_file(lock);
    }
    if (!startDirectory.empty()) change_directory(startDirectory);
    messageEnv.clear();
    return status;
}

}  // namespace shell
