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

#include <string>
#include <vector>

#include "config/catalog.h"
#include "config/message_box.h"
#include "config/result.h"

// What a notice is: something done, something the user should know, or a failure.
enum class Notice : uint8_t { kInfo, kWarning, kError };

// A question of a known kind. The logic says what it needs to know; each front end asks
// it its own way and may give a question it knows by its key a form of its own.
struct Question {
    enum Kind : uint8_t {
        kYesNo,   // yes or no
        kNumber,  // a whole number in [minimum, maximum]
        kChoice,  // one of `count` items
        kText,    // a line of text
    };
    Kind kind = kYesNo;
    const char* key = nullptr;  // which question (a catalogue key), or nullptr
    const char* text = "";      // the question, formatted; for a choice its title
    uint16_t type = mfConfirmation;  // the box type of a yes/no question (mfWarning...)
    // Yes/no: the answer that loses nothing is the default (Enter, no one to ask); it is
    // no unless yes is the safe one. A question whose yes destroys the only copy of
    // something is answered by hand only (--yes does not answer it).
    bool yesIsSafe = false;
    bool byHand = false;
    long minimum = 0, maximum = 0;       // number
    const char* const* items = nullptr;  // choice: the items' texts
    int count = 0;
    long initial = 0;                // number: the default; choice: the item chosen at first
    const char* initialText = "";    // text: the default
    int size = 0;                    // text: shorter than this many bytes (0: any length)
    // A form of several fields known by its key: the defaults of its further fields, in
    // the order the key's owner names them.
    const long* fields = nullptr;
    int fieldCount = 0;

    // One of `count` items, the question known by `key`, under the title `text`.
    static Question choice(const char* key, const char* text, const char* const* items, int count) {
        Question q;
        q.kind = kChoice;
        q.key = key;
        q.text = text;
        q.items = items;
        q.count = count;
        return q;
    }
};

// The answer to a Question. `given` is false when the user cancelled it (`cancelled`) or
// nobody could answer or it was left another way; the fields then hold the question's
// default.
struct Answer {
    bool given = false;
    bool cancelled = false;
    bool yes = false;  // yes/no
    long number = 0;   // number; choice: the item's index
    std::string text;  // text
    std::vector<long> fields;  // a form's further fields as given (none: the defaults)
};

class UserPort;

// Long work done in steps, driven by a front end (UserPort::run): between the steps the
// front end shows the progress and passes on the user's wish to stop.
class LongWork {
public:
    int32_t progress = 0;  // 0-100 running, > 100 finished, < 0 failed
    // The port that drives the work, while it runs: the work's questions and reports go
    // to it.
    UserPort* user = nullptr;

    LongWork() = default;
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;
    virtual ~LongWork() = default;

    // what 0: the next piece of work; returns the new progress. what 1: the user asks to
    // stop; non-zero when the work agrees.
    virtual int32_t step(int what) = 0;

    // Bytes read or written so far, for the rate of a progress line.
    virtual uint64_t bytesDone() const { return 0; }
    // What it will read and write in all, once known (0 until then, or when it cannot say):
    // a progress line then moves with the work, between the steps of `progress`.
    virtual uint64_t bytesPlanned() const { return 0; }

    bool running() const { return progress >= 0 && progress <= 100; }
    bool finished() const { return progress > 100; }

    // How the work ended: done once it finished, the failure that ended it, else stopped
    // (the user stopped it, or it has not ended).
    Result outcome() const;

protected:
    // Ends the work with a failure (progress < 0); returns the new progress.
    int32_t fail(Result why);
    // The same after the failure's message was shown as a warning by the port that drives
    // the work.
    int32_t fail_shown(Result why);
    // Ends the work as the user chose (a question answered No): stopped.
    int32_t give_up() { return progress = -1; }

private:
    Result failure_;
};

class UserPort {
public:
    UserPort() = default;
    UserPort(const UserPort&) = delete;
    UserPort& operator=(const UserPort&) = delete;
    virtual ~UserPort() = default;

    // The catalogues the port speaks from: the texts of the messages the logic shows
    // through it and the port's own words. Empty ones until it is given some.
    const config::Catalogues& catalogues() const { return *catalogues_; }
    // From here on the port speaks from `texts` (main's own, then the session's).
    void speak_from(const config::Catalogues& texts) { catalogues_ = &texts; }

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

    // A typed question. By default as the message box or choice it comes closest to; a
    // number or a text, which no box can ask, keeps its default unanswered.
    virtual Answer ask(const Question& question);

    // A notice about `subject` (nullptr: what set_subject named), with an OK to take it in.
    virtual void notice(Notice kind, const char* subject, const char* text);

    // A report of the long work being driven (the formatter's summary, the move's
    // warning): beside its progress where the front end shows one, else a notice.
    virtual void report(const char* text) { notice(Notice::kInfo, nullptr, text); }

    // Drives the work to its end: steps it until it finishes or fails, shows its progress
    // (titled with the catalogue key's text, where the front end has a title) and passes
    // the user's stop requests on as step(1); the work talks to this port meanwhile.
    // The work's outcome().
    Result run(LongWork& work, const char* titleKey);

protected:
    // The driving itself; by default a loop that reports to progress() and asks
    // stop_requested() between the steps.
    virtual void drive(LongWork& work, const char* titleKey);

private:
    config::Catalogues none_;
    const config::Catalogues* catalogues_ = &none_;
};

// The text of a message key in the language the port speaks.
inline String message_text(const UserPort& user, const char* key) { return message_text(user.catalogues(), key); }

// The message box flags of a notice.
uint16_t notice_flags(Notice kind);

// The rate and time left of a progress line: "123.4 MiB/s, 0:00:12 left", in the catalogue's
// code page like every text a port shows.
void progress_text(const config::Catalogues& texts, char* out, size_t size, double bytesPerSecond,
                   double secondsLeft);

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

// A notice whose text is a catalogue format, checked against the arguments like tell().
template <class... A>
void notify(UserPort& user, Notice kind, const char* subject, const char* format, const A&... args) {
    const FormatArg list[sizeof...(A) + 1] = {format_arg(args)..., FormatArg{FormatArg::kInteger}};
    char text[kMessageMax + 1];
    format_checked(text, sizeof text, format ? format : "", list, int(sizeof...(A)));
    user.notice(kind, subject, text);
}

// A Yes/No question; true for Yes.
template <class... A>
bool ask_yes(UserPort& user, uint16_t type, const char* format, const A&... args) {
    return tell(user, uint16_t(type | mfYesButton | mfNoButton), format, args...) == cmYes;
}
