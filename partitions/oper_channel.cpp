/*
 * Runs a disk operation step by step on a port and translates between button bits and the message
 * box's flags and commands. The run loop installs a channel in the operation, so a question raised
 * inside a step goes out as a port message and its answer comes back as a button bit. After a
 * step, the loop turns bytes and elapsed time into a percentage, rate and time left for the port.
 */
#include "partitions/oper_channel.h"

#include <stdio.h>
#include <time.h>

namespace partitions {

uint16_t ask_flags(int buttons) {
    uint16_t flags = (buttons & kAskReport) ? mfInformation : mfWarning;
    if (buttons & kAskOK) flags |= mfOKButton;
    if (buttons & kAskYes) flags |= mfYesButton;
    if (buttons & kAskNo) flags |= mfNoButton;
    return flags;
}

int ask_answer(int command) {
    switch (command) {
        case cmOK: return kAskOK;
        case cmYes: return kAskYes;
        case cmNo: return kAskNo;
        default: return 0;
    }
}

int PORT_COM::askText(int buttons, const char* text) {
    return ask_answer(port_.message(text, ask_flags(buttons)));
}

// A status text is a report of its own (the formatter's summary, the move's warning), not
// the running progress line.
int PORT_COM::statusText(int, const char* text) {
    port_.message(text, mfInformation | mfOKButton);
    return 0;
}

void progress_text(char* out, size_t size, double bytesPerSecond, double secondsLeft) {
    const double mib = bytesPerSecond / (1024.0 * 1024.0);
    // A negative time means unknown. 359999 s is 99:59:59, the longest that fits two-digit hours.
    if (secondsLeft < 0 || secondsLeft > 359999) {
        snprintf(out, size, "%.1f MiB/s", mib);
        return;
    }
    // Rounds before splitting, so 3661.5 s becomes 3662 and prints as 1:01:02.
    const long s = long(secondsLeft + 0.5);
    snprintf(out, size, "%.1f MiB/s, %ld:%02ld:%02ld left", mib, s / 3600, s / 60 % 60, s % 60);
}

DISK_OPERATOR::~DISK_OPERATOR() { delete channel; }

namespace {

double seconds_now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

uint16_t run_on_port(DISK_OPERATOR& op, UserPort& port) {
    auto* com = new PORT_COM(port);
    delete op.channel;
    op.channel = com;
    int shown = -1;
    const double started = seconds_now();
    while (op.running()) {
        // When step(1) returns 0 the operation refuses to stop and the next step runs as usual.
        if (port.stop_requested() && op.step(1) != 0) break;
        int32_t p = op.step(0);
        // Keeps the operation's own value, because running() and finished() decide by it; p is
        // changed below for display only.
        op.progress = p;
        // The steps' own numbers jump where one step is most of the work (a FAT copy).
        const uint64_t planned = op.bytesPlanned();
        if (p >= 0 && p < 100 && planned > 0) {
            const uint64_t done = op.bytesDone() < planned ? op.bytesDone() : planned;
            // Scaled to 99 so that bytes alone never show 100: 512 of 1024 gives 49.
            p = int32_t(done * 99 / planned);
            if (p < 1) p = 1;
        }
        if (p >= 0 && p <= 100 && p != shown) {
            shown = p;
            com->setPercent(p);
            const double elapsed = seconds_now() - started;
            char line[80];
            // Time left assumes a steady pace: 10 s at 25 % leaves 10 * 75 / 25 = 30 s.
            progress_text(line, sizeof line, elapsed > 0 ? double(op.bytesDone()) / elapsed : 0,
                          p > 0 ? elapsed * (100 - p) / p : -1);
            port.progress(p, line);
        }
    }
    const bool finished = op.finished();
    delete op.channel;
    // Cleared because the operation's destructor deletes the channel too.
    op.channel = nullptr;
    return finished ? cmOK : cmCancel;
}

}  // namespace partitions
