// `setup install` and `setup remove`: the installation and the removal for scripts, with
// the questions answered on the terminal or by --yes, and the dialogs' choices as options.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "config/message_box.h"
#include "disk/disks.h"
#include "install/install.h"
#include "install/track_backup.h"
#include "install/uninstall.h"
#include "shell/commands.h"
#include "shell/host.h"

namespace install {

namespace {

// --yes: every Yes/No question is answered Yes; the text still shows.
int answer_yes(const char* text, uint16_t flags) {
    if (!(flags & mfYesButton)) return terminal_message_box(text, flags);
    terminal_message_box(text, uint16_t((flags & ~(mfYesButton | mfNoButton)) | mfOKButton));
    return cmYes;
}

struct YesAnswers {
    bool on;
    explicit YesAnswers(bool yes) : on(yes) {
        if (on) set_message_presenter(answer_yes);
    }
    ~YesAnswers() {
        if (on) set_message_presenter(nullptr);
    }
};

bool parse_index(const char* command, const char* text, int* out) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 7) {
        fprintf(stderr, "setup %s: --index wants a disk number from 0 to 7, not '%s'\n", command, text);
        return false;
    }
    *out = int(v);
    return true;
}

bool disk_ready(const char* command, int index) {
    if (!disk::disk_at(index)) {
        fprintf(stderr, "setup %s: there is no disk %d\n", command, index);
        return false;
    }
    if (shell::refuse_foreign_host()) return false;
    // The table of saved tracks belongs to the start-up; a run without it still needs one.
    if (!trackTable) load_track_table();
    return true;
}

}  // namespace

int install_command(int argc, char** argv) {
    static const char* usage = "usage: setup install [--track 0|1] [--yes] [--index N]\n";
    InstallChoices choices;
    bool yes = false;
    int index = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--yes") == 0) {
            yes = true;
        } else if (strcmp(argv[i], "--track") == 0 && i + 1 < argc) {
            ++i;
            if (strcmp(argv[i], "0") != 0 && strcmp(argv[i], "1") != 0) {
                fprintf(stderr, "setup install: --track wants 0 or 1, not '%s'\n%s", argv[i], usage);
                return 2;
            }
            choices.track = argv[i][0] - '0';
        } else if (strcmp(argv[i], "--index") == 0 && i + 1 < argc) {
            if (!parse_index("install", argv[++i], &index)) return 2;
        } else {
            fprintf(stderr, "setup install: unknown option '%s'\n%s", argv[i], usage);
            return 2;
        }
    }
    if (!disk_ready("install", index)) return 1;
    YesAnswers answers(yes);
    if (!agreement_given()) return 1;
    return install_product(index, choices) == kInstalled ? 0 : 1;
}

int remove_command(int argc, char** argv) {
    static const char* usage = "usage: setup remove [--method track|mbr|file FILE] [--yes] [--index N]\n";
    RemoveChoices choices;
    std::string file;
    bool yes = false;
    int index = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--yes") == 0) {
            yes = true;
        } else if (strcmp(argv[i], "--method") == 0 && i + 1 < argc) {
            const char* m = argv[++i];
            if (strcmp(m, "track") == 0) {
                choices.method = -1;
            } else if (strcmp(m, "mbr") == 0) {
                choices.method = kMethodStandardMbr;
            } else if (strcmp(m, "file") == 0 && i + 1 < argc) {
                choices.method = kMethodTrackFile;
                file = shell::user_path(argv[++i]);
                choices.trackFile = file.c_str();
            } else {
                fprintf(stderr, "setup remove: --method wants track, mbr or file FILE\n%s", usage);
                return 2;
            }
        } else if (strcmp(argv[i], "--index") == 0 && i + 1 < argc) {
            if (!parse_index("remove", argv[++i], &index)) return 2;
        } else {
            fprintf(stderr, "setup remove: unknown option '%s'\n%s", argv[i], usage);
            return 2;
        }
    }
    if (!disk_ready("remove", index)) return 1;
    YesAnswers answers(yes);
    int r = uninstall_product(index, choices);
    if (r == kManualFailed && choices.method == kMethodStandardMbr)
        fprintf(stderr, "setup remove: sector 0 of disk %d could not be read or written\n", index);
    return r == kRemoved || r == kManualDone ? 0 : 1;
}

}  // namespace install
