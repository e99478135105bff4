#pragma once
// How the system's logic talks to the user: messages and questions, a choice among a few
// items, the progress of long work, and whether the user asked to stop it. The logic only
// asks; each front end answers its own way: the dialogs of the text interface, the
// terminal of the subcommands (with --yes), and a scripted user in the tests.
//
// Free of the toolkit's headers and readable as C++17, so that both the toolkit code and
// the logic include it. A task receives the port by reference for its whole run; nothing
// holds one in a global.
#include <stdint.h>

#include "config/message_box.h"

class UserPort {
public:
    virtual ~UserPort() = default;

    // A message box: `text` is shown as it stands (already formatted); `flags` are the mf*
    // type and buttons of message_box. The command that ended it: cmOK, cmYes, cmNo or
    // cmCancel, and cmCancel also when the user left it otherwise (Esc, end of input).
    virtual int message(const char* text, uint16_t flags) = 0;
    // The same in a box of the given size, for the few questions the catalogue lays out
    // in a box of their own; front ends without boxes ignore the size.
    virtual int message_in(const MessageRect& bounds, const char* text, uint16_t flags) {
        (void)bounds;
        return message(text, flags);
    }

    // One of `count` items, `initial` chosen at first. The index, or -1 when cancelled.
    virtual int choose(const char* title, const char* const* items, int count, int initial) = 0;

    // Long work: `percent` from 0 to 100 and a status line (nullptr keeps the last one).
    virtual void progress(int percent, const char* status) = 0;

    // True once the user asked to stop the long work in progress.
    virtual bool stop_requested() = 0;

    // What the following messages concern ("disk 0 (hd.img)", "install"), for front ends
    // that name it on every line.
    virtual void set_subject(const char* subject) { (void)subject; }
    // A question came that nobody could answer (no terminal and no --yes): the run that
    // asked it fails even if it went on.
    virtual bool question_refused() const { return false; }
};

// A catalogue text used as a format, checked against the arguments like message_box,
// formatted and shown through the port.
template <class... A>
int tell(UserPort& user, uint16_t flags, const char* format, const A&... args) {
    const FormatArg list[sizeof...(A) + 1] = {format_arg(args)..., FormatArg{FormatArg::kInteger}};
    char text[kMessageMax + 1];
    format_checked(text, sizeof text, format ? format : "", list, int(sizeof...(A)));
    return user.message(text, flags);
}

// tell() in a box of the given size.
template <class... A>
int tell_in(UserPort& user, const MessageRect& bounds, uint16_t flags, const char* format, const A&... args) {
    const FormatArg list[sizeof...(A) + 1] = {format_arg(args)..., FormatArg{FormatArg::kInteger}};
    char text[kMessageMax + 1];
    format_checked(text, sizeof text, format ? format : "", list, int(sizeof...(A)));
    return user.message_in(bounds, text, flags);
}

// A Yes/No question; true for Yes.
template <class... A>
bool ask_yes(UserPort& user, uint16_t type, const char* format, const A&... args) {
    return tell(user, uint16_t(type | mfYesButton | mfNoButton), format, args...) == cmYes;
}
