#pragma once
// The progress dialog of the long operations: it steps the operation while the event
// queue is idle (several steps within a time budget per idle turn, so the work goes at
// disk speed while Cancel still answers at once), shows its progress in a bar, and swaps
// Cancel for Close when the operation has finished. The DialogPort drives long work in it.
#include <stdint.h>

#include <string>

#include "config/user_port.h"
#include "controls/colored_text.h"
#include "controls/tv.h"

namespace tv {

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
    TOperDialog(finalcut::FWidget* owner, const config::Catalogues& texts, const finalcut::FString& title,
                LongWork* operation);

    TProgressBar* bar;
    LongWork* operation;
    TColoredText* status;  // the work's reports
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
    const config::Catalogues& texts_;
};

// A report of the work in the dialog's status view (cut to 4000 characters).
void show_report(TColoredText* view, const char* text);

}  // namespace tv
