// setup: installs the Varek boot manager and does the disk work around it.
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "install/session.h"
#include "install/track_backup.h"
#include "platform/hostio.h"
#include "platform/vpc.h"
#include "shell/ui.h"
#include "config/catalog.h"
#include "config/cli.h"
#include "config/version.h"
#include "shell/commands.h"
#include "disk/dos.h"
#include "shell/options.h"
#include "shell/boot_diskette.h"
#include "shell/places.h"
#include "shell/startup.h"
#include "shell/terminal_user.h"

namespace {

// Falls back from the system's answer to argv[0], then to the current directory. "/opt/x/setup"
// gives "/opt/x", "/setup" gives "/" instead of an empty string, and a bare "setup" gives ".".
std::string executable_dir(const char* argv0) {
    std::string path = hostio::executable_path();
    if (path.empty()) path = argv0 ? argv0 : "";
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Only puts the current directory in front: ".." and links are left as they are. The path comes
// back unchanged when it is empty, already absolute, or the current directory can't be determined.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    const std::string here = hostio::current_directory();
    return here.empty() ? path : here + "/" + path;
}

// What setup says before the start-up reads the settings (usage errors, refusals, help)
// speaks their language too: the catalogue of SetupLanguage, from the settings the
// start-up will read. Only files root may trust are read, so that a refusal of something
// else in the directory is German too. Only the language is taken: the start-up reads the
// settings themselves.
void load_early_catalogue(const std::string& dir, bool dirGiven, config::Catalogues& early) {
    std::string why;
    const std::string changing = dirGiven ? dir : shell::changing_files_directory(early, dir, false, &why);
    Environment settings;
    bool read = false;
    for (const std::string& place : {changing, dir})
        if (!read && !place.empty() && shell::readable_own_file(place + "/setup.ini"))
            read = settings.load((place + "/setup.ini").c_str()) == 0;
    const Envar* code = settings.find(String("SetupLanguage"));
    if (!code || code->value.length() == 0 || std::strchr(code->value.text(), '/') != nullptr) return;
    const std::string catalogue = dir + "/message." + code->value.text();
    if (!shell::readable_own_file(catalogue)) return;
    early.settings.set(String("SetupLanguage"), code->value);
    if (shell::readable_own_file(dir + "/fonts.ini")) early.fonts.load((dir + "/fonts.ini").c_str());
    early.messages.load(catalogue.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    config::Places places;
    places.name = cli::program_name_of(argc > 0 ? argv[0] : nullptr);
    const std::string& name = places.name;
    // What setup says before its session exists; the session takes them over.
    config::Catalogues early;
    {
        const std::string named = shell::dir_option(argc, argv);
        load_early_catalogue(named.empty() ? executable_dir(argv[0]) : absolute(named), !named.empty(), early);
    }
    shell::Options options;
    std::string error;
    if (!shell::parse_options(early, argc, argv, name, &options, &error)) {
        cli::report(name, "%s", error.c_str());
        return cli::kExitUsage;
    }
    if (options.help) {
        std::fputs(shell::usage_text(early, name).c_str(), stdout);
        return cli::kExitOk;
    }
    if (options.version) {
        std::printf("%s %s\n", name.c_str(), VAREK_SETUP_VERSION);
        return cli::kExitOk;
    }
    // A command's words are checked before anything is touched.
    const cli::Command* command = nullptr;
    cli::Args args;
    if (!options.command.empty()) {
        const cli::Command* named = shell::find_command(options.command[0].c_str());
        if (cli::parse_command_words(early, name, *named, options.command, &args, &command, &error,
                                   shell::is_global_option) != cli::kExitOk) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return cli::kExitUsage;
        }
        if (args.help_asked()) {
            std::fputs(cli::command_help(early, *command, args.who(), name).c_str(), stdout);
            return cli::kExitOk;
        }
    }
    shell::TerminalUser user(args.has("--yes"), name);
    user.speak_from(early);
    places.start = hostio::current_directory();
    if (command && (command->flags & cli::kPlainTool)) {
        const std::vector<std::string> noDisks;
        return cli::run_checked(*command, args, cli::RunWith{user, places, noDisks});
    }
    const std::string dir = options.dir.empty() ? executable_dir(argv[0]) : absolute(options.dir);
    if (!options.dir.empty()) {
        // Going on elsewhere would put the demo disk and the configuration in a place the
        // user did not name.
        const hostio::PathKind kind = hostio::path_kind(dir);
        const char* why = nullptr;
        std::string notDir;
        if (kind == hostio::kNoEntry) why = std::strerror(errno);
        else if (kind != hostio::kDirectory) why = (notDir = cli::keyed(early, "CLI.notdir", "not a directory")).c_str();
        if (why) {
            cli::report(name, "--dir %s: %s", options.dir.c_str(), why);
            return cli::kExitUsage;
        }
    }

    // An installed copy keeps what it changes in a state directory. As root, setup uses
    // no directory whose files another user could have planted.
    // Only a run that writes makes it: a look at a disk works for a user without a home.
    // The demo disk is made on first use.
    const bool writes = !command || (command->flags & cli::kChangesThings) || options.disks.empty();
    std::string why;
    const std::string changing = options.dir.empty() ? shell::changing_files_directory(early, dir, writes, &why) : dir;
    if (changing.empty()) {
        cli::report(name, "%s", why.c_str());
        return cli::kExitFailed;
    }
    bool trusted = shell::trusted_program(early, hostio::executable_path(), &why);
    for (const std::string& place : {dir, changing}) trusted = trusted && shell::trusted_directory(early, place, &why);
    if (!trusted) {
        cli::report(name, "%s; %s", why.c_str(),
                    cli::keyed(early, "CLI.refuses", "%s refuses it (see '%s --help')", name,
                               name).c_str());
        return cli::kExitFailed;
    }

    if (!options.host.empty()) vpc::set_host_profile(options.host);
    vpc::set_boot_drive(uint8_t(options.boot_drive - 'A' + 1));
    dos::detect_host();

    if (!command && (!hostio::is_terminal(0) || !hostio::is_terminal(1))) {
        cli::report(name, "%s; %s", cli::keyed(early, "CLI.needterminal", "the user interface needs a terminal").c_str(),
                    cli::keyed(early, "CLI.listcommands", "'%s --help' lists the commands", name).c_str());
        return cli::kExitFailed;
    }
    places.program = dir;
    if (changing != dir) places.state = changing;
    // The boot diskette's root: the named directory, else the program's own.
    places.disketteRoot = options.drive_root.empty() ? dir : absolute(options.drive_root);
    // The disks of this run, read by the start-up once they are attached.
    disk::DiskTable disks;
    install::Session session(places, user, disks);
    session.catalogues.swap(early);
    shell::MainSteps steps;
    // A command that only shows prepares no diskette.
    const bool changes = !command || (command->flags & cli::kChangesThings);
    if (changes)
        steps.bootDiskette = [](install::Session& s) { return shell::prepare_boot_diskette(s.places.disketteRoot, s.disks.floppy()); };
    else
        steps.bootDiskette = [](install::Session& s) { return shell::boot_diskette_state(s.places.disketteRoot); };
    steps.trackTable = [](install::Session& s) { s.tracks.load(); };
    int status;
    {
        shell::UserInterface ui;
        if (!command) steps.userInterface = [&ui](install::Session& s) { ui.run(s); };
        status = shell::run_main_sequence(session, options, command, command ? &args : nullptr, steps);
    }  // the terminal is the shell's again
    if (!command && status == cli::kExitFailed && session.exitStatus == cli::kExitFailed)
        cli::report(name, "%s; %s", cli::keyed(session.catalogues, "CLI.declined", "the licence agreement was declined").c_str(),
                    cli::keyed(session.catalogues, "CLI.nochange", "nothing was changed").c_str());
    return status;
}
