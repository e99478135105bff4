#pragma once
// The user as the text interface meets them: messages and questions as message boxes, a
// choice as a small dialog of radio buttons. One port lives for each run of the interface
// and reaches every menu action by reference. While no interface runs (no desktop) the
// port passes everything to the run's other port, the terminal's.
#include "config/user_port.h"

class TColoredText;

namespace tv {

class DialogPort : public UserPort {
public:
    // `outside` speaks while there is no desktop (before the interface is built, after
    // it is gone); without one a box is left unanswered then.
    explicit DialogPort(UserPort* outside = nullptr) : outside_(outside) {}

    int message(const char* text, uint16_t flags) override;
    int message_in(const MessageRect& bounds, const char* text, uint16_t flags) override;
    int choose(const char* title, const char* const* items, int count, int initial) override;
    // The progress dialog shows the progress of the work it drives itself.
    void progress(int percent, const char* status) override;
    bool stop_requested() override;
    // In the progress dialog's status view while it is open, else a box.
    void report(const char* text) override;
    void notice(Notice kind, const char* subject, const char* text) override;
    // A yes/no question as a box, a choice as choose(); a number or a text in a small
    // form of an input line with OK and Cancel (a number out of range keeps it open).
    Answer ask(const Question& q) override;

protected:
    // Long work runs in the progress dialog (TOperDialog); without a desktop, to its end.
    void drive(LongWork& work, const char* titleKey) override;

private:
    // The port that speaks now, when it is not the screen's.
    UserPort* away() const;

    UserPort* outside_;
    TColoredText* statusView_ = nullptr;  // of the progress dialog open now
};

// A message box of the given size on the desktop, its title and buttons in the language of
// `texts`, and the command that ended it; without a desktop cmCancel for a question and
// cmOK for a box with OK.
int show_message_box(const config::Catalogues& texts, const MessageRect& bounds, const char* text, uint16_t flags);

}  // namespace tv
