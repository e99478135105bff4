#pragma once
// Test support: a question's dialog driven by key events without a terminal. The driver
// stands in for the screen's modal loop (tv::ModalRun): it sends each key of its script
// to the focused widget as the toolkit's application does (key down, then key press,
// bubbling up to the dialog), until the dialog ends. A dialog opened meanwhile (the
// parameter dialog behind a button) takes the following keys until it ends in turn.
// Read as C++17: the toolkit's code includes it.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "controls/modal_run.h"
#include "controls/tv.h"

namespace test_support {

class KeyDriver {
public:
    KeyDriver() = default;
    KeyDriver(std::initializer_list<finalcut::FKey> keys) : keys_(keys) {}
    KeyDriver(const KeyDriver&) = delete;
    KeyDriver& operator=(const KeyDriver&) = delete;

    // Keys to send next, or a text typed key by key.
    KeyDriver& press(finalcut::FKey k) {
        keys_.push_back(k);
        return *this;
    }
    KeyDriver& type(const std::string& text) {
        for (unsigned char c : text) keys_.push_back(finalcut::FKey(c));
        return *this;
    }

    // The run to hand to the question; the driver outlives it.
    tv::ModalRun run() {
        return [this](tv::TvDialog* d) { return drive(d); };
    }

    // How many dialogs were run, and the keys left over.
    int dialogs() const { return dialogs_; }
    size_t left() const { return keys_.size(); }

    // The key events one key makes, sent to the focused widget.
    static void send(finalcut::FKey k) {
        finalcut::FWidget* w = finalcut::FWidget::getFocusWidget();
        if (!w) return;
        finalcut::FKeyEvent down{finalcut::Event::KeyDown, k};
        finalcut::FApplication::sendEvent(w, &down);
        // The press goes, as the application sends it, to the widget that has the focus
        // now; after a key-down that ended the dialog the toolkit drops it (its loop is
        // ending).
        if (finalcut::FWidget* now = finalcut::FWidget::getFocusWidget()) {
            finalcut::FKeyEvent press{finalcut::Event::KeyPress, k};
            finalcut::FApplication::sendEvent(now, &press);
        }
    }

private:
    // What the dialog keeps for execute(): the command it ended with, and the focus
    // before it.
    struct Kept : tv::TvDialog {
        static int result(const tv::TvDialog* d) {
            constexpr int tv::TvDialog::*result = &Kept::result_;
            return d->*result;
        }
        static finalcut::FWidget* focusBefore(const tv::TvDialog* d) {
            constexpr finalcut::FWidget* tv::TvDialog::*before = &Kept::focusBefore_;
            return d->*before;
        }
    };

    // What show() would leave behind without drawing (drawing needs the terminal): the
    // dialog and its controls count as shown, so that Tab moves the focus among them, and
    // the dialog is the active window.
    static void mark_shown(finalcut::FWidget* w) {
        if (!w->isVisible()) return;
        w->setFlags().shown = true;
        w->setFlags().hidden = false;
        if (w->isWindowWidget() && w->getVWin()) w->getVWin()->visible = true;
        for (finalcut::FObject* child : w->getChildren())
            if (child->isWidget()) mark_shown(static_cast<finalcut::FWidget*>(child));
    }

    int drive(tv::TvDialog* d) {
        ++dialogs_;
        auto* app = static_cast<tv::TvApp*>(finalcut::FApplication::getApplicationObject());
        finalcut::FWidget* before = Kept::focusBefore(d);
        finalcut::FWindow* beforeWindow = before ? finalcut::FWindow::getWindowWidget(before) : nullptr;
        d->setModal();
        mark_shown(d);
        d->activateDialog();
        if (auto* f = finalcut::FWidget::getFocusWidget(); !f || finalcut::FWindow::getWindowWidget(f) != d)
            d->focusFirstChild();
        // The toolkit's own loop, as a modal dialog runs in; the keys come in its idle
        // turns, and the dialog's end (its hide) ends the loop.
        bool ranOut = false;
        auto idleBefore = app->idle;
        app->idle = [this, app, &ranOut] {
            if (keys_.empty()) {
                ranOut = true;
                app->exitLoop();
                return;
            }
            const finalcut::FKey k = keys_.front();
            keys_.pop_front();
            send(k);
        };
        app->enterLoop();
        app->idle = idleBefore;
        d->unsetModal();
        // As execute() does: the focus goes back where it was (a button that opened it).
        if (beforeWindow && beforeWindow != d && beforeWindow->isShown()) {
            if (auto* w = dynamic_cast<finalcut::FDialog*>(beforeWindow)) w->activateDialog();
            if (before != d) before->setFocus();
        }
        if (ranOut) {
            ADD_FAILURE() << "the keys ran out before the dialog ended";
            return tv::cmCancel;
        }
        return Kept::result(d);
    }

    std::deque<finalcut::FKey> keys_;
    int dialogs_ = 0;
};

}  // namespace test_support
