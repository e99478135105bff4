/*
 * Drives long work in small slices from the idle turns of a modal dialog, so that one thread
 * serves both the work and the keyboard. run() installs the idle callback, idleStep() makes one
 * step and turns its result into a new bar value, the Close button or the end of the dialog, and
 * cancel() asks the work whether it may stop. Both enter the work only while busy_ and closed_ are
 * clear, which rules out a step within a step and a step after the dialog was cancelled.
 */
#include "controls/oper_dialog.h"

#include <string.h>

#include <chrono>

#include "config/catalog.h"
#include "config/message_box.h"
#include "controls/screen_text.h"

using namespace finalcut;

namespace tv {

namespace {

// Steps per idle turn run for at most this long; the keyboard is polled every millisecond
// meanwhile, so Cancel is seen within a turn.
constexpr auto kStepBudget = std::chrono::milliseconds(20);

FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}

}  // namespace

void progress_bar_cells(int width, int height, int value, uint8_t base, BarCell* cells) {
    if (width <= 0 || height <= 0) return;
    const int v = value < 0 ? 0 : value > 100 ? 100 : value;
    // The clamped value keeps this within 0 to width; the division rounds down, so 33 in 50
    // columns fills 16.
    const int filled = v * width / 100;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            cells[y * width + x] = x < filled ? BarCell{L' ', 0x3A} : BarCell{tv::cp437(0xB1), base};
    char text[8];
    const int n = snprintf(text, sizeof text, "%d%%", value);
    const int row = (height - 1) / 2;
    // The percent sign stays in column width / 2 + 1 however many digits there are: in 50 columns
    // "50%" starts at 24 and "100%" at 23, both ending at 26.
    const int start = width / 2 + 2 - n;
    for (int i = 0; i < n; ++i) {
        const int x = start + i;
        if (x < 0 || x >= width) continue;
        // The start column decides the colour of the whole text. At 50 of 50 columns, 25 are
        // filled and the text starts at 24, so all of it gets 0x3A although it runs past the
        // filled part.
        const uint8_t a = start < filled ? 0x3A : base;
        cells[row * width + x] = BarCell{wchar_t(text[i]), a};
    }
}

TProgressBar::TProgressBar(FWidget* owner, const tv::TRect& bounds) : FWidget{owner} {
    tv::placeControl(this, bounds);
    unsetFocusable();
}

void TProgressBar::draw() {
    const int w = int(getWidth()), h = int(getHeight());
    std::vector<BarCell> cells(size_t(w) * size_t(h));
    // The first palette colour of the bar: black on light grey, the dialog's own.
    progress_bar_cells(w, h, value, 0x70, cells.data());
    for (int y = 0; y < h; ++y) {
        print() << FPoint{1, y + 1};
        for (int x = 0; x < w; ++x) {
            const BarCell& c = cells[size_t(y * w + x)];
            print() << tv::attr(c.attr) << c.ch;
        }
    }
}

// The dialog keeps a pointer to the work and a reference to the texts, and both must outlive it;
// finishedButton() still reads the texts.
TOperDialog::TOperDialog(FWidget* owner, const config::Catalogues& texts, const FString& title, LongWork* op)
    : tv::TvFrameDialog{title, owner}, operation(op), texts_(texts) {
    tv::placeWindow(this, tv::TRect{5, 3, 75, 23});
    status = new TColoredText(this, tv::TRect{3, 2, 67, 15}, String(""), 0x30);
    bar = new TProgressBar(this, tv::TRect{3, 17, 53, 18});
    auto* label = new FLabel{FString{tv::to_caption(message_text(texts, "Oper.pgs.sta").text())}, this};
    tv::placeControl(label, tv::TRect{3, 16, 53, 17});
    corner = new FButton{caption(texts, "Cancel"), this};
    tv::placeButton(corner, tv::TRect{54, 17, 68, 19});
    // Not made with addButton(), whose click would end the dialog without asking the work.
    corner->addCallback("clicked", [this] { cancel(); });
    corner->setFocus();
}

void TOperDialog::finishedButton() {
    // Close where Cancel was, the default button, with the focus.
    corner->hide();
    corner->unsetFocusable();
    // Close ends with cmOK, but Esc on finished work still gives cmCancel, so the command alone
    // does not tell whether the work was completed.
    FButton* close = addButton(tv::TRect{54, 17, 68, 19}, caption(texts_, "Close"), tv::cmOK, true);
    close->show();
    close->setFocus();
    corner = close;
    redraw();
}

void TOperDialog::idleStep() {
    if (closed_ || busy_ || !operation || !operation->running()) return;
    // A question of the operation runs a loop of its own, whose idle turns must not step
    // the operation again.
    busy_ = true;
    const int32_t p = operation->step(0);
    // Cleared before the result is looked at, because cancel() below does nothing while busy_ is
    // set.
    busy_ = false;
    // Stored before cancel() runs: a negative value means the work no longer counts as running, so
    // it is not asked to stop.
    operation->progress = p;
    if (p >= 0 && p <= 100) {
        // Many steps can return the same percentage; the bar is drawn only when it changes.
        if (p != bar->value) {
            bar->value = p;
            bar->redraw();
        }
    } else if (p > 100) {
        finishedButton();
    } else {
        cancel();  // failed: the dialog closes without a question
    }
}

void TOperDialog::cancel() {
    if (closed_ || busy_) return;
    bool stop = !operation || !operation->running();
    if (!stop) {
        busy_ = true;
        // Step 1 asks the work to stop. Zero is a refusal: the dialog stays open and the next idle
        // turn goes on with the work.
        stop = operation->step(1) != 0;
        busy_ = false;
    }
    if (stop) {
        closed_ = true;
        endModal(tv::cmCancel);
    }
}

void TOperDialog::onKeyPress(FKeyEvent* ev) {
    // Caught here because the base class would end the dialog on Esc without asking the work.
    if (isEscapeKey(ev->key())) {
        ev->accept();
        cancel();
        return;
    }
    tv::TvFrameDialog::onKeyPress(ev);
}

int TOperDialog::run() {
    tv::TvApp* app = tv::application();
    if (!app) return tv::cmCancel;
    const uint64_t oldBlocking = FKeyboard::getReadBlockingTime();
    FKeyboard::setReadBlockingTime(1000);  // microseconds
    auto oldIdle = app->idle;
    app->idle = [this] {
        const auto end = std::chrono::steady_clock::now() + kStepBudget;
        if (busy_) return;
        // At least one step is made per turn, even if it alone takes longer than the budget; the
        // budget only decides whether another follows.
        do idleStep();
        while (!closed_ && !busy_ && operation->running() && std::chrono::steady_clock::now() < end);
    };
    const int command = exec_view(this);
    // The callback holds `this`, so it must not stay installed once the dialog is gone.
    app->idle = oldIdle;
    FKeyboard::setReadBlockingTime(oldBlocking);
    return command;
}

void show_report(TColoredText* view, const char* text) {
    // Texts longer than the buffer of 4000 characters are cut.
    char buffer[4000];
    strncpy(buffer, text ? text : "", sizeof buffer - 1);
    // strncpy writes no terminator when it fills its limit; a text of 5000 characters keeps 3999.
    buffer[sizeof buffer - 1] = 0;
    if (view) view->setText(String(buffer));
}

}  // namespace tv
