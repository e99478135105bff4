#pragma once
// Long disk operations (formatting, moving) run in small steps, so that the user interface
// stays alive between them and the user can interrupt them. The port that drives an
// operation (UserPort::run: the progress dialog, or the subcommands' loop on the terminal)
// is the one it talks to while it runs; who drives it is not its business.
//
// Toolkit-free and C++17-clean: the dialogs include it.
#include <stdint.h>

#include "config/user_port.h"

namespace partitions {

class DISK_OPERATOR : public LongWork {
public:
    DISK_OPERATOR() = default;
    ~DISK_OPERATOR() override = default;

protected:
    // The text of a message key in the language of the port that drives the operation
    // (empty while nothing drives it: nothing is shown then).
    String message_text(const char* key) const { return user ? ::message_text(*user, key) : String(); }
    // The operation's messages: catalogue formats, checked against the arguments, shown
    // by the port that drives it (none while nothing drives it: then nothing is shown and
    // no question is answered yes).
    template <class... A>
    int tellUser(uint16_t flags, const char* format, const A&... args) {
        return user ? tell(*user, flags, format, args...) : cmCancel;
    }
    // A warning with Yes and No; true for Yes.
    template <class... A>
    bool askUser(const char* format, const A&... args) {
        return tellUser(uint16_t(mfWarning | mfYesNo), format, args...) == cmYes;
    }
    // A report of the work beside its progress (a summary, a warning that it started).
    template <class... A>
    void reportUser(const char* format, const A&... args) {
        if (!user) return;
        const FormatArg list[sizeof...(A) + 1] = {format_arg(args)..., FormatArg{FormatArg::kInteger}};
        char text[kMessageMax + 1];
        format_checked(text, sizeof text, format ? format : "", list, int(sizeof...(A)));
        user->report(text);
    }
};

}  // namespace partitions
