#pragma once
// The user of a subcommand: the terminal. Messages and questions go to standard error in
// UTF-8, each line starting with the program's name and the subject it concerns; answers
// come from standard input. With --yes every question is answered yes but those marked
// mfByHand, whose yes destroys the only copy of something. Without --yes and without a
// terminal on standard input a question cannot be answered: it is refused (Cancel), said
// so with a hint to pass --yes, and the command then ends with status 1. Typed questions
// take their default with --yes (but those answered by hand only), and a number or a
// text is typed on the terminal.
#include <stdio.h>

#include <string>

#include "config/user_port.h"

namespace shell {

class TerminalUser : public UserPort {
public:
    // Standard input and standard error; interactive when standard input is a terminal.
    // `program` is the name every line starts with.
    TerminalUser(bool yes, std::string program);
    TerminalUser(bool yes, FILE* in, FILE* err, bool interactive, std::string program);
    ~TerminalUser() override;

    int message(const char* text, uint16_t flags) override;
    int choose(const char* title, const char* const* items, int count, int initial) override;
    Answer ask(const Question& question) override;
    void progress(int percent, const char* status) override;
    // Ctrl-C during long work asks it to stop; a second one ends the program.
    bool stop_requested() override;

    // What the following messages concern, e.g. "disk 0 (hd.img)" or "install".
    void set_subject(const char* subject) override;
    void set_yes(bool yes) { yes_ = yes; }
    // A question came that nobody could answer (no terminal, no --yes).
    bool question_refused() const override { return refused_; }

private:
    void say(const std::string& line);
    void say_text(const char* text);
    bool read_line(std::string* line);
    void end_progress_line();
    // The question's own steps; `enterIsYes` for a yes/no question whose safe answer is yes.
    int yes_no(const char* text, uint16_t flags, bool enterIsYes);
    int pick(const char* title, const char* const* items, int count, int initial, bool byHand);
    // A number or a text typed after `prompt`; false when refused or at the end of input.
    bool typed(const Question& q, const std::string& preset, std::string* answer);
    // A question nobody can answer here: said so, and the run fails.
    void refuse(const char* key, const char* english);

    std::string program_;
    bool yes_;
    FILE* in_;
    FILE* err_;
    bool interactive_;
    bool errTerminal_;
    bool refused_ = false;
    int refusals_ = 0;
    std::string subject_;
    // progress
    bool progressOpen_ = false;  // a progress line waits for its end on a terminal
    int lastPercent_ = -1;
    std::string status_;
    void* oldInt_ = nullptr;  // the Ctrl-C handling before the first progress
};

// A catalogue text (bytes in the code page of the language of `texts`) in UTF-8: the
// alignment marks (codes 3 and 4) and the hotkey marks '~' go, other control codes
// except the newline become blanks.
std::string terminal_text(const config::Catalogues& texts, const char* bytes);

}  // namespace shell
