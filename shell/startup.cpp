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

void load_catalogue(const config::Places& places, config::Catalogues& catalogues) {
    String code = catalogues.settings.lookup(String("SetupLanguage"));
    String file = code.length() ? String("message.") + code : String("message.eng");
    const std::string path = places.read(file.text());
    // Without its catalogue every message of the program would be empty.
    if (sys::file_kind(path.c_str()) != 1) {
        const std::string& dir = places.changing();
        const char* here = dir.empty() || dir.size() >= 512 ? "." : dir.c_str();
        cli::report_key(catalogues, places.name, "CLI.nocatalogue", "the message catalogue %s is missing from the program directory %s",
                        file.text(), here);
    }
    // What was read before (the early catalogue, the language of the last round) gives way.
    catalogues.messages.clear();
    catalogues.messages.load(path.c_str());
}

}  // namespace


// The update file goes only once its settings are in setup.ini: a rename that fails or a
// run killed before its final save would otherwise lose them.
void merge_configuration(const config::Places& places, const config::Clock& clock, config::Catalogues& catalogues,
                         bool apply) {
    Environment& settings = catalogues.settings;
    // Written in the directory of changing files; read from there, else from the
    // program directory.
    const std::string ini = places.file("setup.ini"), upd = places.file("setup.upd");
    auto kind = [&places](const char* name) { return sys::file_kind(places.read(name).c_str()); };
    bool renamed = false;
    if (apply && kind("setup.ini") != 1 && kind("setup.upd") == 1) {
        renamed = sys::rename_over(upd.c_str(), ini.c_str()) == 0;
        if (!renamed)
            cli::report(places.name, "%s; %s", cli::keyed(catalogues, "CLI.updrename", "setup.upd could not become setup.ini").c_str(),
                        cli::keyed(catalogues, "CLI.keptfornext", "it is kept for the next run").c_str());
    }
    const bool update = kind("setup.upd") == 1;
    settings.load(places.read("setup.upd").c_str());
    settings.load(places.read("setup.ini").c_str());
    if (!apply || !update || kind("setup.ini") != 1) return;
    // Saved through the same temporary file as the final save: take turns with other runs.
    const int lock = hostio::lock_file(places.file("setup.lck"), 10000);
    const bool saved = settings.save(places.read("setup.ini").c_str(), ini.c_str(), clock.local_text().c_str()) == 0;
    hostio::unlock_file(lock);
    if (saved)
        sys::remove(upd.c_str());
    else
        cli::report(places.name, "%s; %s", cli::keyed(catalogues, "CLI.inifail", "setup.ini could not be saved").c_str(),
                    cli::keyed(catalogues, "CLI.updkept", "setup.upd is kept for the next run").c_str());
}

int run_main_sequence(install::Session& session, const Options& options, const cli::Command* command,
                      const cli::Args* args, const MainSteps& steps) {
    // 1-2: every file by its full path from the session's places.
    const config::Places& places = session.places;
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
    if (!disk::attach_disks(session.catalogues, setup, &error, places.changing())) {
        cli::report(places.name, "%s", error.c_str());
        return 1;
    }
    session.disks.enumerate();

    // 4-5: boot diskette, saved tracks.
    session.bootDisketteState = steps.bootDiskette ? steps.bootDiskette(session) : 0;
    if (steps.trackTable) steps.trackTable(session);

    // 6-8: configuration and tables. A command that only shows something changes no file.
    const bool saves = !command || (command->flags & cli::kChangesThings);
    if (saves) {
        // What a killed run left behind; the settings' temporary file only between saves.
        const int lock = hostio::lock_file(places.file("setup.lck"), 10000);
        if (lock >= 0) remove_leftovers(places.changing());
        hostio::unlock_file(lock);
    }
    config::Catalogues& tables = session.catalogues;
    merge_configuration(places, session.clock, tables, saves);
    tables.fonts.load(places.read("fonts.ini").c_str());
    tables.fsc.load(places.read("fsc.ini").c_str());
    session.timesOpened = parse_counter(tables.settings.lookup(String("TimesOpened")).text());

    // 9: the user interface, or the command in its place.
    int status = 0;
    if (command) {
        load_catalogue(places, tables);
        status = args ? cli::run_checked(*command, *args, session.run_with()) : cli::kExitUsage;
    } else {
        do {
            session.restartRequested = false;
            load_catalogue(places, tables);
            if (steps.userInterface) steps.userInterface(session);
        } while (session.restartRequested);
        status = session.exitStatus;
    }

    // 10-12: write back, go home. The run counter counts runs of the interface.
    if (!command) {
        char counter[16];
        std::snprintf(counter, sizeof counter, "%ld", long(session.timesOpened));
        tables.settings.lookup(String("TimesOpened")).assign(String(counter));
    }
    // A settings file that cannot be written leaves the old one whole; the user is told
    // that this run's settings are not kept.
    // Every run saves through the same "$env$.tmp": two runs in one directory take turns
    // (on the run lock's file), or one would rename the other's half-written file.
    if (saves) {
        const int lock = hostio::lock_file(places.file("setup.lck"), 10000);
        if (tables.settings.save(places.read("setup.ini").c_str(), places.file("setup.ini").c_str(),
                                 session.clock.local_text().c_str()) != 0)
            cli::report(places.name, "%s; %s", cli::keyed(tables, "CLI.inifail", "setup.ini could not be saved").c_str(),
                        cli::keyed(tables, "CLI.settingslost", "the settings of this run are lost").c_str());
        hostio::unlock_file(lock);
    }
    // The catalogue stays: what main says after the sequence speaks the run's language.
    return status;
}

}  // namespace shell
