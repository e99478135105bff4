// `setup install` and `setup remove`: the installation and the removal for scripts, with
// the questions answered on the terminal or by --yes, and the dialogs' choices as options.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "config/catalog.h"
#include "config/message_box.h"
#include "config/user_port.h"
#include "disk/disks.h"
#include "disk/identity.h"
#include "disk/disks_command.h"
#include "install/disk_command.h"
#include "docs/manual.h"
#include "install/install.h"
#include "install/session.h"
#include "install/install_command.h"
#include "install/track_backup.h"
#include "install/uninstall.h"
#include "disk/dos.h"

namespace install {

namespace {

bool disk_ready(DiskTask& task) {
    if (dos::refuse_foreign_host(task.user)) return false;
    // The table of saved tracks belongs to the start-up; a run without it still needs one.
    if (!task.tracks().loaded()) {
        task.tracks().load();
        tell_freed_slots(task.tracks(), task.user);
    }
    return true;
}

// The disk as the question names it: the model of its identity.
std::string disk_model(const disk::DiskHandle& disk) {
    const std::string s = disk::printable_text(disk.identity().model);
    return s.empty() ? std::string("-") : s;
}

// The agreement the menu asks for before an installation when "ShowLicense" is "yes":
// the dialog's text, then the question, both through the port (on the terminal --yes
// agrees; without a terminal and without --yes the question is refused).
bool agreement_given(Session& session, UserPort& user) {
    if (session.catalogues.setting("ShowLicense") != "yes") return true;
    session.manual.prepare(session.manual_file().c_str());
    session.manual.set_current_document("license.man");
    constexpr int kDialogTextWidth = 74;  // the dialog's text pane
    std::string text;
    for (const std::string& line : session.manual.load_document(kDialogTextWidth).lines) {
        // The blanks that justify a line in the pane mean nothing on a terminal.
        for (char c : line)
            if (c != ' ' || text.empty() || text.back() != ' ') text += c;
        text += '\n';
    }
    user.message(text.c_str(), mfInformation | mfOKButton);
    return ask_yes(user, mfConfirmation, message_text(user, "License.agree?").text());
}

// The user confirms once, before anything is written: on a terminal by an answer, in a
// script by --yes; without either the question fails the command.
bool confirmed(DiskTask& task, const char* key) {
    if (task.yes) return true;
    const unsigned long mib = (unsigned long)(task.disk.total_sectors() / 2048);
    return ask_yes(task.user, mfConfirmation, message_text(task.user, key).text(), task.disk.index(), mib,
                   disk_model(task.disk).c_str());
}

int run_install(DiskTask& task) {
    InstallChoices choices;
    choices.askTrack = false;
    if (task.args.has("--track")) choices.track = int(task.args.text("--track")[0] - '0');
    if (!disk_ready(task)) return cli::kExitFailed;
    // As in the menu, the licence comes before the disk.
    if (!agreement_given(task.call.session(), task.user)) return cli::kExitFailed;
    if (!confirmed(task, "Install.disk?")) return cli::kExitFailed;
    return cli::exit_status(install_product(task.tracks(), task.disk, choices, task.user));
}

int run_remove(DiskTask& task) {
    cli::Invocation& call = task.call;
    RemoveChoices choices;
    const std::string method = call.args.text("--method", "track");
    std::string file;
    if (method == "mbr") {
        choices.method = kMethodStandardMbr;
        choices.methodChosen = true;
    } else if (method == "file") {
        choices.method = kMethodTrackFile;
        file = call.places.user_path(call.args.operands()[0]);
        choices.trackFile = file.c_str();
    }
    if (!disk_ready(task)) return cli::kExitFailed;
    if (!confirmed(task, "Remove.disk?")) return cli::kExitFailed;
    const Result r = uninstall_product(task.tracks(), task.disk, choices, call.user);
    if (r.is("CLI.sector0rw")) call.note_key("CLI.sector0rw", "sector 0 could not be read or written");
    if (r.is("CLI.howrestore"))
        call.note_keys("CLI.howrestore",
                       "choose how to restore the track: --method mbr writes a standard boot program and keeps the "
                       "partition table",
                       "CLI.methodfile", "--method file FILE writes a track image such as hdold00.bin");
    return cli::exit_status(r);
}

std::string check_remove(const cli::Args& args, const config::Catalogues& texts) {
    const bool file = args.text("--method") == "file";
    if (file && args.operands().empty()) return cli::keyed(texts, "CLI.methodimage", "'--method file' needs the track image FILE");
    if (!file && !args.operands().empty()) return cli::keyed(texts, "CLI.unexpected", "unexpected word '%s'", args.operands()[0]);
    return {};
}

constexpr cli::Option install_own[] = {
    {"--track", cli::OptionKind::kChoice, "0|1", "the track to install on (default: as the disk allows)"},
};
constexpr auto install_options = disk_options<kAsks>(install_own);
constexpr DiskCommand install_run{.work = run_install};

constexpr cli::Option remove_own[] = {
    {"--method", cli::OptionKind::kChoice, "track|mbr|file",
     "put back the saved track (default), a standard master boot program, or the track FILE"},
};
constexpr auto remove_options = disk_options<kAsks>(remove_own);
constexpr DiskCommand remove_run{.work = run_remove};

}  // namespace

const cli::Command install_command = {
    .name = "install",
    .run = on_disk<install_run>,
    .summary = "put Varek on the first track of a disk",
    .options = install_options.data(),
    .flags = cli::kChangesThings,
    .details =
        "A copy of the track is saved first (tracks.rrl, hdftNN.bin). setup asks once before\n"
        "it writes, naming the disk; --yes answers every question. Without a terminal and\n"
        "without --yes, the question fails the command with status 1 and nothing is written.\n"
        "When ShowLicense is yes in setup.ini the licence agreement is shown first and must\n"
        "be agreed to (--yes agrees).\n",
};

const cli::Command remove_command = {
    .name = "remove",
    .run = on_disk<remove_run>,
    .summary = "take Varek off a disk, putting back what it overwrote",
    .options = remove_options.data(),
    .operands = "[FILE]",
    .max_operands = 1,
    .flags = cli::kChangesThings,
    .details = "setup asks once before it writes, naming the disk; --yes answers every question.\n"
               "Without a terminal and without --yes, the question fails the command with status 1\n"
               "and nothing is written.\n",
    .check = check_remove,
};

}  // namespace install
