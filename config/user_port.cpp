/*
 * Puts questions and notices through message and choose, and runs long work step by step. run
 * lends the work this port, drive repeats step and reports progress, and outcome then turns the
 * final state into a Result.
 */
#include "config/user_port.h"

#include "config/catalog.h"

#include <stdio.h>

#include <chrono>
#include <string>

uint16_t notice_flags(Notice kind) {
    switch (kind) {
        case Notice::kInfo: return mfInformation;
        case Notice::kWarning: return mfWarning;
        default: return mfError;
    }
}

Answer UserPort::ask(const Question& q) {
    Answer a;
    switch (q.kind) {
        case Question::kYesNo: {
            const uint16_t flags = uint16_t(q.type | mfYesButton | mfNoButton | (q.byHand ? mfByHand : 0));
            const int command = message(q.text ? q.text : "", flags);
            a.given = command == cmYes || command == cmNo;
            a.cancelled = !a.given;
            // A box closed without Yes or No counts as yes only where the question says yes is
            // safe.
            a.yes = a.given ? command == cmYes : q.yesIsSafe;
            break;
        }
        case Question::kChoice: {
            // An initial choice out of range becomes 0, which is also the number returned on
            // cancel.
            const int initial = q.initial >= 0 && q.initial < q.count ? int(q.initial) : 0;
            const int chosen = q.count > 0 ? choose(q.text, q.items, q.count, initial) : -1;
            a.given = chosen >= 0 && chosen < q.count;
            a.cancelled = !a.given;
            a.number = a.given ? chosen : initial;
            break;
        }
        case Question::kNumber:
            a.number = q.initial;
            break;
        case Question::kText:
            a.text = q.initialText ? q.initialText : "";
            break;
    }
    return a;
}

void UserPort::notice(Notice kind, const char* subject, const char* text) {
    std::string line = subject && *subject ? std::string(subject) + ": " : std::string();
    line += text ? text : "";
    message(line.c_str(), uint16_t(notice_flags(kind) | mfOKButton));
}

Result LongWork::outcome() const {
    if (finished()) return Result::done();
    // A negative progress without a recorded failure counts as stopped by the user.
    if (progress < 0 && failure_.is_failed()) return failure_;
    return Result::stopped();
}

int32_t LongWork::fail(Result why) {
    // Anything but a failure is replaced by one without a reason, so outcome still reports failure
    // and tell_failure stays silent.
    failure_ = why.is_failed() ? why : Result::failed("");
    return progress = -1;
}

int32_t LongWork::fail_shown(Result why) {
    if (user) user->message(result_message(user->catalogues(), why).c_str(), mfWarning | mfOKButton);
    // Marked as told so that tell_failure does not show it again.
    return fail(why.told());
}

Result UserPort::run(LongWork& work, const char* titleKey) {
    UserPort* const before = work.user;
    work.user = this;
    drive(work, titleKey);
    work.user = before;
    return work.outcome();
}

void progress_text(const config::Catalogues& texts, char* out, size_t size, double bytesPerSecond,
                   double secondsLeft) {
    const double mib = bytesPerSecond / (1024.0 * 1024.0);
    // 359999 seconds is 99:59:59. Beyond that, or with a negative estimate, only the rate is
    // written.
    if (secondsLeft < 0 || secondsLeft > 359999) {
        snprintf(out, size, "%.1f MiB/s", mib);
        return;
    }
    // Rounded to the nearest second: 3725.4 gives 3725, shown as 1:02:05.
    const long s = long(secondsLeft + 0.5);
    const FormatArg args[] = {format_arg(mib), format_arg(s / 3600), format_arg(s / 60 % 60), format_arg(s % 60)};
    snprintf(out, size, "%s",
             catalog_format(texts, "Progress.left", "%.1f MiB/s, %ld:%02ld:%02ld left", args, 4, true).c_str());
}

void UserPort::drive(LongWork& work, const char*) {
    using Clock = std::chrono::steady_clock;
    int shown = -1;
    const Clock::time_point started = Clock::now();
    while (work.running()) {
        // A step(1) that returns 0 lets the work go on.
        if (stop_requested() && work.step(1) != 0) break;
        int32_t p = work.step(0);
        work.progress = p;
        // The steps' own numbers jump where one step is most of the work (a FAT copy).
        const uint64_t planned = work.bytesPlanned();
        if (p >= 0 && p < 100 && planned > 0) {
            const uint64_t done = work.bytesDone() < planned ? work.bytesDone() : planned;
            // Scaled to 99 so that only the step's own number can report 100: 50 of 200 bytes
            // gives 24. This p is for display; work.progress keeps the step's number.
            p = int32_t(done * 99 / planned);
            if (p < 1) p = 1;
        }
        if (p >= 0 && p <= 100 && p != shown) {
            shown = p;
            const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            char line[80];
            // Time left assumes a steady pace: 10 seconds at 25 percent leaves 30. At 0 percent,
            // -1 leaves the estimate out.
            progress_text(catalogues(), line, sizeof line, elapsed > 0 ? double(work.bytesDone()) / elapsed : 0,
                          p > 0 ? elapsed * (100 - p) / p : -1);
            progress(p, line);
        }
    }
}
