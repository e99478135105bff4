#pragma once
// Long disk operations (formatting, moving) run in small steps, so that the user interface
// stays alive between them and the user can interrupt them. An operation talks to the
// user only through its COMMUNICATOR; who drives the steps (the progress dialog, or the
// subcommands' loop on the terminal) is not its business.
//
// Toolkit-free and C++17-clean: the progress dialog includes it.
#include <stdint.h>

#include "config/message_box.h"
#include "config/user_port.h"

namespace partitions {

// Buttons of `ask`, and its answers: 0 when the box was left otherwise (Esc).
// kAskReport: the text reports a success (an information box, not a warning).
enum : int { kAskOK = 1, kAskYes = 2, kAskNo = 4, kAskYesNo = kAskYes | kAskNo, kAskReport = 8 };

// The message box flags for `ask` buttons (warning type), and the answer for a command.
uint16_t ask_flags(int buttons);
int ask_answer(int command);

class COMMUNICATOR {
public:
    virtual ~COMMUNICATOR() = default;

    // A question or message with the buttons of `buttons`; texts are already formatted.
    virtual int askText(int buttons, const char* text) = 0;
    // A status text (every caller passes level 0). Returns 0.
    virtual int statusText(int level, const char* text) = 0;

    // The catalogue text is a printf format, checked against the arguments as message
    // boxes check theirs.
    template <class... A>
    int ask(int buttons, const char* format, const A&... args) {
        char text[kMessageMax + 1];
        formatInto(text, sizeof text, format, args...);
        return askText(buttons, text);
    }
    template <class... A>
    int status(int level, const char* format, const A&... args) {
        char text[kMessageMax + 1];
        formatInto(text, sizeof text, format, args...);
        return statusText(level, text);
    }

private:
    template <class... A>
    static void formatInto(char* out, size_t size, const char* format, const A&... args) {
        const FormatArg list[sizeof...(A) + 1] = {format_arg(args)..., FormatArg{FormatArg::kInteger}};
        format_checked(out, size, format ? format : "", list, int(sizeof...(A)));
    }
};

// The channel over a UserPort: questions and messages as its message boxes, status
// texts as its progress line.
class PORT_COM : public COMMUNICATOR {
public:
    explicit PORT_COM(UserPort& port) : port_(port) {}
    int askText(int buttons, const char* text) override;
    int statusText(int level, const char* text) override;
    void setPercent(int percent) { percent_ = percent; }

private:
    UserPort& port_;
    int percent_ = 0;
};

class DISK_OPERATOR {
public:
    COMMUNICATOR* channel = nullptr;  // owned while the operation runs
    int32_t progress = 0;             // 0-100 running, > 100 finished, < 0 failed

    DISK_OPERATOR() = default;
    DISK_OPERATOR(const DISK_OPERATOR&) = delete;
    DISK_OPERATOR& operator=(const DISK_OPERATOR&) = delete;
    virtual ~DISK_OPERATOR();

    // what 0: the next piece of work; returns the new progress. what 1: the user asks to
    // stop; non-zero when the operation agrees.
    virtual int32_t step(int what) = 0;

    // Bytes the operation has read or written so far, for the rate of a progress line.
    virtual uint64_t bytesDone() const { return 0; }
    // What it will read and write in all, once known (0 until then, or when it cannot say):
    // a progress line then moves with the work, between the steps of `progress`.
    virtual uint64_t bytesPlanned() const { return 0; }

    bool running() const { return progress >= 0 && progress <= 100; }
    bool finished() const { return progress > 100; }
};

// The rate and time left of a progress line: "123.4 MiB/s, 0:00:12 left".
void progress_text(char* out, size_t size, double bytesPerSecond, double secondsLeft);

// Drives the operation to its end on `port`: steps until it finishes or fails, reports
// the progress (from the bytes done of those planned, when the operation knows them) and passes the user's stop requests to step (1). It owns its channel
// for the run. 10 when it finished, 11 when it failed or was stopped.
uint16_t run_on_port(DISK_OPERATOR& operation, UserPort& port);

}  // namespace partitions
