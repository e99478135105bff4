/*
 * Keeps radio buttons exclusive without a group widget: they are children of the dialog, and a
 * callback on each clears the others. Up and Down go from the button's onKeyPress through
 * column_step to RadioColumn::step, which checks and focuses the neighbour. Buttons and callbacks
 * hold the column's address, so it must not be moved or destroyed while they are in use.
 */
#include "controls/radio_column.h"

using namespace finalcut;

namespace tv {

namespace {

class ColumnButton : public FRadioButton {
public:
    ColumnButton(const FString& text, FWidget* parent, RadioColumn* column)
        : FRadioButton{FString{text}, parent}, column_(column) {}

protected:
    void onKeyPress(FKeyEvent* ev) override {
        if (const int dir = column_step(ev)) {
            column_->step(dir);
            return;
        }
        FRadioButton::onKeyPress(ev);
    }

private:
    RadioColumn* column_;
};

}  // namespace

int column_step(FKeyEvent* ev) {
    if (ev->key() != FKey::Up && ev->key() != FKey::Down) return 0;
    ev->accept();
    return ev->key() == FKey::Up ? -1 : 1;
}

void RadioColumn::build(FWidget* dialog, const tv::TRect& area, const std::vector<std::wstring>& items) {
    int row = area.ay;
    for (const std::wstring& text : items) {
        auto* b = new ColumnButton{FString{text}, dialog, this};
        tv::placeControl(b, tv::TRect{area.ax, row, area.bx, row + 1});
        ++row;
        b->addCallback("toggled", [this, b] {
            // A button that was just cleared stops here, so clearing the others below does not set
            // off another round.
            if (!b->isChecked()) return;
            for (FRadioButton* other : buttons_)
                if (other != b && other->isChecked()) {
                    other->setChecked(false);
                    other->redraw();
                }
        });
        buttons_.push_back(b);
    }
}

int RadioColumn::selected() const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return int(i);
    return -1;
}

void RadioColumn::select(int item) {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // An item outside the column, such as -1, matches no button and clears them all.
        const bool on = int(i) == item;
        if (buttons_[i]->isChecked() != on) {
            buttons_[i]->setChecked(on);
            buttons_[i]->redraw();
        }
    }
}

void RadioColumn::step(int dir) {
    const int n = int(buttons_.size());
    if (n == 0) return;
    // The checked button is only the fallback; a focused one takes precedence as the starting
    // point.
    int cur = selected();
    for (int i = 0; i < n; ++i)
        if (buttons_[size_t(i)]->hasFocus()) cur = i;
    // The remainder can be negative, hence the added n: with three buttons, Up from 0 gives -1,
    // then 2.
    const int next = ((cur + dir) % n + n) % n;
    select(next);
    buttons_[size_t(next)]->setFocus();
    if (auto* w = FWindow::getWindowWidget(buttons_[size_t(next)])) w->redraw();
}

}  // namespace tv
