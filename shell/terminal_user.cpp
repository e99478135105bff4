/*
 * Asks questions and reports messages and progress over a pair of C streams, turning catalogue
 * bytes into UTF-8 lines. Messages go through say(), which first closes an open progress line, so
 * text and progress never share a line. yes_no(), pick() and typed() each print the question, then
 * let --yes answer, then refuse if nobody can type, and only then prompt and read. ask() builds on
 * these three and compares the refusal count before and after to tell a refused question from a
 * cancelled one. The interrupt watch starts with the first progress() call and is handed back in
 * the destructor.
 */
#include "shell/terminal_user.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "config/catalog.h"
#include "config/cli.h"
#include "platform/hostio.h"

namespace shell {

namespace {

// Yes alone makes a question, but OK does so only together with Cancel: a box with just OK has one
// possible answer and must not wait for input.
bool is_question(uint16_t flags) {
    return (flags & mfYesButton) || ((flags & mfOKButton) && (flags & mfCancelButton));
}

// Only the end is trimmed, so the indent of the numbered lines in pick() survives say(). Dropping
// '\r' lets answers from input with CRLF line ends match.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

// A caption without its hotkey marks.
std::string caption(const config::Catalogues& texts, const char* bytes) {
    std::string s = terminal_text(texts, bytes);
    std::string out;
    for (char c : s)
        if (c != '~') out += c;
    return out;
}

}  // namespace

namespace {

// The catalogue's words for one of the command line's phrases; the English where the
// catalogue has none (a test without catalogue).
std::string phrase(const config::Catalogues& texts, const char* key, const char* english) {
    const String text = message_text(texts, key);
    return text.length() > 0 ? terminal_text(texts, text.text()) : std::string(english);
}

}  // namespace

std::string terminal_text(const config::Catalogues& texts, const char* bytes) {
    std::string out;
    if (!bytes) return out;
    hostio::ByteConverter cd("UTF-8", catalog_code_page(texts).c_str(), "CP437");
    for (const char* p = bytes; *p; ++p) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass the
        // control code test below.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 3 || c == 4) continue;
        // Has to come before the control code test, which would turn the newline into a blank;
        // say_text() needs the newlines to find paragraphs.
        if (c == '\n') {
            out += '\n';
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // One byte at a time: a byte the code page lacks spoils nothing after it.
        char buf[8];
        const long n = cd.convert(*p, buf, sizeof buf);
        if (n < 0)
            out += '?';
        else
            out.append(buf, size_t(n));
    }
    return out;
}

TerminalUser::TerminalUser(bool yes, std::string program)
    : TerminalUser(yes, stdin, stderr, hostio::is_terminal(0), std::move(program)) {}

// Input and error output are judged separately: `interactive` decides whether questions can be
// asked, while the terminal test on `err` only selects how progress is drawn.
TerminalUser::TerminalUser(bool yes, FILE* in, FILE* err, bool interactive, std::string program)
    : program_(std::move(program)), yes_(yes), in_(in), err_(err), interactive_(interactive),
      errTerminal_(hostio::is_terminal(fileno(err))) {}

TerminalUser::~TerminalUser() {
    end_progress_line();
    hostio::restore_interrupt(oldInt_);
}

// A disk's name may hold any byte; the terminal gets none of its control bytes.
void TerminalUser::set_subject(const char* subject) { subject_ = cli::printable(subject ? subject : ""); }

// An empty text prints nothing but still ends an open progress line.
void TerminalUser::say(const std::string& line) {
    end_progress_line();
    std::string text = trimmed(line);
    if (text.empty()) return;
    text = cli::printable(text);
    if (subject_.empty()) std::fprintf(err_, "%s: %s\n", program_.c_str(), text.c_str());
    else std::fprintf(err_, "%s: %s: %s\n", program_.c_str(), subject_.c_str(), text.c_str());
    std::fflush(err_);
}

// Box texts are broken to the box's width: the lines of a paragraph are joined again, and
// each paragraph (ended by an empty line) is one line here.
void TerminalUser::say_text(const char* text) {
    // For example "The disk\nis full.\n\nGo on?" gives two messages, "The disk is full." and "Go
    // on?".
    const std::string all = terminal_text(catalogues(), text);
    std::string paragraph;
    std::string::size_type at = 0;
    // `<=` gives a text that ends in a newline one last empty line; `at` then becomes size + 1 and
    // the loop stops.
    while (at <= all.size()) {
        std::string::size_type nl = all.find('\n', at);
        if (nl == std::string::npos) nl = all.size();
        std::string line = trimmed(all.substr(at, nl - at));
        std::string::size_type start = line.find_first_not_of(' ');
        if (start == std::string::npos) {
            say(paragraph);
            paragraph.clear();
        } else {
            paragraph += (paragraph.empty() ? "" : " ") + line.substr(start);
        }
        at = nl + 1;
    }
    // The last paragraph usually has no empty line after it and is still waiting here.
    say(paragraph);
}

// A last line without a newline still counts as an answer. False means the input ended with
// nothing read, which callers keep apart from an empty line (Enter).
bool TerminalUser::read_line(std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') *line += char(c);
    return c != EOF || !line->empty();
}

// The flag stays set for the life of the object, for question_refused(); the counter lets ask()
// see whether this very question was refused.
void TerminalUser::refuse(const char* key, const char* english) {
    refused_ = true;
    ++refusals_;
    say(phrase(catalogues(), key, english));
}

int TerminalUser::message(const char* text, uint16_t flags) { return yes_no(text, flags, false); }

int TerminalUser::yes_no(const char* text, uint16_t flags, bool enterIsYes) {
    say_text(text ? text : "");
    // A plain message returns at once and never reads input.
    if (!is_question(flags)) return (flags & mfOKButton) ? cmOK : cmCancel;
    // The result must be a command the box offers: OK and Cancel for an OK/Cancel box, Yes and No
    // for a Yes/No box.
    const int yes = (flags & mfYesButton) ? cmYes : cmOK;
    const int no = (flags & mfNoButton) ? cmNo : cmCancel;
    const bool byHand = (flags & mfByHand) != 0;
    // Tested before the terminal, so --yes works in a script too. A by-hand question passes on to
    // the prompt, or to a refusal without a terminal.
    if (yes_ && !byHand) {
        say(phrase(catalogues(), "CLI.yes", "--yes: yes"));
        return yes;
    }
    if (!interactive_ && byHand) {
        refuse("CLI.byhand", "--yes does not answer this question: answer it on a terminal");
        return cmCancel;
    }
    if (!interactive_) {
        refuse("CLI.noterminal", "this needs an answer and there is no terminal to ask: pass --yes to answer yes");
        return cmCancel;
    }
    // The catalogue's own word for yes counts as well as "y".
    const std::string own = caption(catalogues(), message_text(catalogues(), (flags & mfYesButton) ? "Yes" : "OK").text());
    // Written directly, because say() would trim the blank at the end and add a newline, and the
    // answer belongs behind the prompt.
    std::fprintf(err_, "%s: %s%s%s ", program_.c_str(), subject_.c_str(), subject_.empty() ? "" : ": ",
                 cli::keyed(catalogues(), "CLI.yesno", "[y/n]").c_str());
    std::fflush(err_);
    std::string answer;
    // End of input is Cancel, not No, so ask() does not take it for a given answer.
    if (!read_line(&answer)) {
        std::fputc('\n', err_);
        return cmCancel;
    }
    answer = trimmed(answer);
    if (answer.empty()) return enterIsYes ? yes : no;
    // Setting bit 0x20 makes an ASCII capital small: 'Y' (0x59) becomes 'y' (0x79).
    const char first = char(answer[0] | 0x20);
    if (first == 'y' || (!own.empty() && first == char(own[0] | 0x20))) return yes;
    return no;
}

int TerminalUser::choose(const char* title, const char* const* items, int count, int initial) {
    return pick(title, items, count, initial, false);
}

int TerminalUser::pick(const char* title, const char* const* items, int count, int initial, bool byHand) {
    // Must come before `initial` is set to 0, as an empty list has no item 0 to show.
    if (count <= 0) return -1;
    if (initial < 0 || initial >= count) initial = 0;
    const std::string head = caption(catalogues(), title ? title : "");
    if (yes_ && !byHand) {
        say(head + (head.empty() ? "" : ": ") + caption(catalogues(), items[initial]) + " (--yes)");
        return initial;
    }
    say(head);
    // Listed before the refusal below, whose text points to the item marked *.
    for (int i = 0; i < count; ++i)
        say("  " + std::to_string(i + 1) + ". " + caption(catalogues(), items[i]) + (i == initial ? " *" : ""));
    if (!interactive_ && byHand) {
        refuse("CLI.byhand", "--yes does not answer this question: answer it on a terminal");
        return -1;
    }
    if (!interactive_) {
        refuse("CLI.nochoice", "this needs an answer and there is no terminal to ask: pass --yes to take the one marked *");
        return -1;
    }
    for (int tries = 0; tries < 3; ++tries) {
        std::fprintf(err_, "%s: %s%s%s ", program_.c_str(), subject_.c_str(), subject_.empty() ? "" : ": ",
                     cli::keyed(catalogues(), "CLI.pick", "[1-%d, Enter for %d]", count, initial + 1).c_str());
        std::fflush(err_);
        std::string answer;
        if (!read_line(&answer)) {
            std::fputc('\n', err_);
            return -1;
        }
        answer = trimmed(answer);
        if (answer.empty()) return initial;
        char* end = nullptr;
        long v = std::strtol(answer.c_str(), &end, 10);
        // The whole answer must be a number from 1 to `count`: with five items "3" returns index
        // 2, while "0", "6" and "2x" cost a try.
        if (*end == 0 && v >= 1 && v <= count) return int(v - 1);
    }
    return -1;
}

bool TerminalUser::typed(const Question& q, const std::string& preset, std::string* answer) {
    say_text(q.text ? q.text : "");
    // --yes needs a default to take; with an empty preset the question goes on to the terminal or
    // is refused.
    if (yes_ && !q.byHand && !preset.empty()) {
        say(phrase(catalogues(), "CLI.yes.value", "--yes: the default") + ": " + preset);
        *answer = preset;
        return true;
    }
    if (!interactive_) {
        if (q.byHand) refuse("CLI.byhand", "--yes does not answer this question: answer it on a terminal");
        else refuse("CLI.noinput", "this needs an answer and there is no terminal to ask: pass --yes to take the default");
        return false;
    }
    std::string hint;
    // A range of 1 to 100 with default 50 shows as "[1-100, Enter for 50] ".
    if (q.kind == Question::kNumber) hint = std::to_string(q.minimum) + "-" + std::to_string(q.maximum);
    if (!preset.empty())
        hint += std::string(hint.empty() ? "" : ", ") + cli::keyed(catalogues(), "CLI.enterfor", "Enter for %s", preset);
    for (int tries = 0; tries < 3; ++tries) {
        std::fprintf(err_, "%s: %s%s%s%s%s", program_.c_str(), subject_.c_str(), subject_.empty() ? "" : ": ",
                     hint.empty() ? "" : "[", cli::printable(hint).c_str(), hint.empty() ? "> " : "] ");
        std::fflush(err_);
        if (!read_line(answer)) {
            std::fputc('\n', err_);
            return false;
        }
        *answer = trimmed(*answer);
        // A default taken with Enter goes through the same checks as typed text.
        if (answer->empty()) *answer = preset;
        if (answer->empty()) continue;
        if (q.kind == Question::kText) {
            // The length must stay below `size`: 8 admits up to 7 bytes. Zero or less sets no
            // limit.
            if (q.size <= 0 || answer->size() < size_t(q.size)) return true;
            continue;
        }
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it, so an old error would reject a good
        // number.
        errno = 0;
        // Base 0 also accepts prefixes: "0x10" is 16 and "010" is 8. ask() converts again with the
        // same base and so gets the value checked here.
        const long v = std::strtol(answer->c_str(), &end, 0);
        if (errno == 0 && *end == 0 && v >= q.minimum && v <= q.maximum) return true;
    }
    return false;
}

// Without a given answer the result still holds the question's default: the safe yes or no, the
// initial item, number or text.
Answer TerminalUser::ask(const Question& q) {
    Answer a;
    const int before = refusals_;
    switch (q.kind) {
        case Question::kYesNo: {
            const uint16_t flags = uint16_t(q.type | mfYesButton | mfNoButton | (q.byHand ? mfByHand : 0));
            const int command = yes_no(q.text, flags, q.yesIsSafe);
            a.given = command == cmYes || command == cmNo;
            a.yes = a.given ? command == cmYes : q.yesIsSafe;
            break;
        }
        case Question::kChoice: {
            // The same correction as in pick(), needed here too because `initial` is also the
            // number returned when nothing was chosen.
            const int initial = q.initial >= 0 && q.initial < q.count ? int(q.initial) : 0;
            const int chosen = pick(q.text, q.items, q.count, initial, q.byHand);
            a.given = chosen >= 0 && chosen < q.count;
            a.number = a.given ? chosen : initial;
            break;
        }
        case Question::kNumber: {
            std::string text;
            a.number = q.initial;
            a.given = typed(q, std::to_string(q.initial), &text);
            if (a.given) a.number = std::strtol(text.c_str(), nullptr, 0);
            break;
        }
        case Question::kText: {
            a.text = q.initialText ? q.initialText : "";
            std::string text;
            a.given = typed(q, a.text, &text);
            if (a.given) a.text = text;
            break;
        }
    }
    // Refused here is not cancelled: nobody could answer.
    a.cancelled = !a.given && refusals_ == before;
    return a;
}

void TerminalUser::end_progress_line() {
    if (!progressOpen_) return;
    std::fputc('\n', err_);
    progressOpen_ = false;
}

// On a terminal one line, rewritten in place: per cent, rate and time left. Into a log or
// a pipe a line at each tenth and at the end.
void TerminalUser::progress(int percent, const char* status) {
    // Ctrl-C is watched only from the first progress on; a saved handler keeps later calls from
    // installing the watch again.
    if (!oldInt_) oldInt_ = hostio::watch_interrupt();
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // A null status keeps the last one shown, an empty one clears it.
    if (status) status_ = cli::printable(trimmed(terminal_text(catalogues(), status)));
    std::string line = program_ + ": " + subject_ + (subject_.empty() ? "" : ": ") +
                       std::to_string(percent) + "%" + (status_.empty() ? "" : "  " + status_);
    if (errTerminal_) {
        // The line is erased from the cursor to its end, or a shorter status would leave the tail
        // of a longer one standing.
        std::fprintf(err_, "\r%s\033[K", line.c_str());
        // At 100 the line is closed right here, so end_progress_line() adds no second newline.
        progressOpen_ = percent < 100;
        if (!progressOpen_) std::fputc('\n', err_);
    } else {
        // Compared with the last line printed, since the early return leaves `lastPercent_` alone:
        // after 41, 49 is skipped (both 4) and 50 printed. The first call always prints, because
        // `lastPercent_` is -1.
        if (lastPercent_ >= 0 && percent / 10 == lastPercent_ / 10 && !(percent == 100 && lastPercent_ != 100))
            return;
        std::fprintf(err_, "%s\n", line.c_str());
    }
    std::fflush(err_);
    lastPercent_ = percent;
}

bool TerminalUser::stop_requested() { return hostio::interrupt_seen(); }

}  // namespace shell
