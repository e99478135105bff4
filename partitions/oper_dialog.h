#pragma once
// The progress dialog of the long operations: it steps the operation while the event
// queue is idle (several steps within a time budget per idle turn, so the work goes at
// disk speed while Cancel still answers at once), shows its progress in a bar, and swaps
// Cancel for Close when the operation has finished.
#include <stdint.h>

#include <string>

#include "controls/colored_text.h"
#include "controls/tv.h"
#include "partitions/oper_channel.h"

namespace partitions {

// The cells of a progress bar `width` x `height` at `value`: the character and the
// attribute of each, row by row. `base` is the view's first palette colour.
struct BarCell {
    wchar_t ch;
    uint8_t attr;
};
void progress_bar_cells(int width, int height, int value, uint8_t base, BarCell* cells);

class TProgressBar : public finalcut::FWidget {
public:
    TProgressBar(finalcut::FWidget* owner, const tv::TRect& bounds);
    int32_t value = 0;

protected:
    void draw() override;
};

class TOperDialog : public tv::TvFrameDialog {
public:
    TOperDialog(finalcut::FWidget* owner, const finalcut::FString& title, DISK_OPERATOR* operation);

    TProgressBar* bar;
    DISK_OPERATOR* operation;
    finalcut::FButton* corner;  // Cancel, later Close

    // Runs modally with the idle stepping; the command that closed it.
    int run();
    // One command 2003: a step of the operation and what its progress asks for.
    void idleStep();
    // Command 11 (Cancel, Esc, the window's close).
    void cancel();
    bool closed() const { return closed_; }

protected:
    void onKeyPress(finalcut::FKeyEvent* ev) override;

private:
    void finishedButton();
    bool closed_ = false;
    bool busy_ = false;  // inside a step of the operation
};

// The channel of an operation running in the progress dialog: questions as message boxes,
// status texts in the dialog's status view.
class TV_COM : public COMMUNICATOR {
public:
    explicit TV_COM(TColoredText* view) : statusView(view) {}
    int askText(int buttons, const char* text) override;
    int statusText(int level, const char* text) override;
    TColoredText* statusView;  // the dialog's
};

// Runs the operation in the progress dialog titled with the key's text (no key: no
// title); the command that closed it (10 Close, 11 Cancel or failure). Without a desktop
// the operation runs to its end on `user`.
uint16_t run_in_dialog(DISK_OPERATOR& op, const char* titleKey, UserPort& user);

}  // namespace partitions
