/*
 * Shows a laid-out document in a pane and keeps it in step with a vertical scroll bar. Keys, wheel
 * turns and drags end in setValueNotify, which calls onChange when the value moved; the pane hooks
 * follow to that callback, takes the value as its top line and redraws. In the other direction
 * setLimits gives the bar a new range without a notification, so follow does not run then.
 */
#include "docs/interior.h"

#include <algorithm>

using namespace finalcut;

namespace docs {

namespace {

// The manual is in code page 437, whatever the catalogue's language.
FString screen_line(const std::string& bytes, size_t from, size_t width) {
    FString s;
    // A start beyond the end of the line gives an empty string.
    for (size_t i = from; i < bytes.size() && i < from + width; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        s += c < 0x20 || c == 0x7F ? L' ' : tv::cp437(c);
    }
    return s;
}

}  // namespace

// ---- TScrollBar ------------------------------------------------------------------------

TScrollBar::TScrollBar(FWidget* owner) : FScrollbar{Orientation::Vertical, owner} {
    addCallback("change-value", [this] { scrolled(); });
}

void TScrollBar::setParams(int value, int min, int max, int pageStep, int arrowStep) {
    max = std::max(max, min);
    pageStep_ = std::max(1, pageStep);
    arrowStep_ = std::max(1, arrowStep);
    min_ = min;
    max_ = max;
    setRange(min, max);
    // The extent includes the last page: range 0 to 84 with page step 19 makes the page 19 parts
    // of 103.
    setPageSize(max - min + pageStep_, pageStep_);
    setValue(value);
    // Recorded here so that a new range does not count as a change to report.
    last_ = getValue();
    redraw();
}

void TScrollBar::setValueNotify(int value) {
    setValue(value);  // clamps to the range
    drawBar();
    // Compared with the last reported value, because a drag has already moved the slider before
    // this runs and the follower must still hear of it.
    if (getValue() != last_) {
        last_ = getValue();
        if (onChange) onChange(last_);
    }
}

void TScrollBar::scrolled() {
    int v = getValue();
    switch (getScrollType()) {
    case ScrollType::StepBackward:
    case ScrollType::WheelUp: v -= arrowStep_; break;
    case ScrollType::StepForward:
    case ScrollType::WheelDown: v += arrowStep_; break;
    case ScrollType::PageBackward: v -= pageStep_; break;
    case ScrollType::PageForward: v += pageStep_; break;
    default: break;  // a drag of the slider set the value itself
    }
    setValueNotify(v);
}

// True even when the value already stands at its limit and nothing moves.
bool TScrollBar::handleKey(FKey key) {
    const int v = getValue();
    switch (key) {
    case FKey::Up: setValueNotify(v - arrowStep_); return true;
    case FKey::Down: setValueNotify(v + arrowStep_); return true;
    case FKey::Page_up: setValueNotify(v - pageStep_); return true;
    case FKey::Page_down: setValueNotify(v + pageStep_); return true;
    case FKey::Ctrl_page_up:
    case FKey::Home: setValueNotify(min_); return true;
    case FKey::Ctrl_page_down:
    case FKey::End: setValueNotify(max_); return true;
    default: return false;
    }
}

// ---- TInterior -------------------------------------------------------------------------

TInterior::TInterior(FWidget* owner, const tv::TRect& bounds, TScrollBar* vscroll, Manual& manual)
    : FWidget{owner}, manual_(manual), vscroll_(vscroll) {
    tv::placeControl(this, bounds);
    setFocusable(false);
    useParentWidgetColor();
    if (vscroll_) vscroll_->onChange = [this](int v) { follow(v); };
    load();
    top_ = 0;
    setLimits();
}

void TInterior::load() { doc_ = manual_.load_document(int(getWidth()) - 2); }

void TInterior::setLimits() {
    if (!vscroll_) return;
    const int rows = int(getHeight());
    // With 100 lines and 20 rows the top line can reach 84, leaving four blank rows below the
    // text; a page moves 19, so one line stays in view. Ten lines would give -6, which setParams
    // raises to 0.
    vscroll_->setParams(top_, 0, int(doc_.lines.size()) - rows + 4, rows - 1, 1);
}

void TInterior::set_chapter(int n) {
    if (n == manual_.current_chapter()) return;
    top_ = 0;
    left_ = 0;
    // Must precede load, which lays the document out under the manual's chapter number.
    manual_.set_current_chapter(n);
    load();
    setLimits();
    redraw();
}

void TInterior::place(const tv::TRect& bounds) {
    tv::placeControl(this, bounds);
    setLimits();
}

void TInterior::follow(int value) {
    if (value == top_) return;
    top_ = value;
    redraw();
}

void TInterior::draw() {
    useParentWidgetColor();
    setColor();
    const size_t width = getWidth();
    const FString blank(width, L' ');
    for (int y = 0; y < int(getHeight()); ++y) {
        // Clears the whole row first, since a short line or a row past the document's end would
        // leave old text behind.
        print() << FPoint{1, y + 1} << blank;
        const size_t line = size_t(top_ + y);
        if (top_ + y >= 0 && line < doc_.lines.size())
            print() << FPoint{1, y + 1} << screen_line(doc_.lines[line], size_t(left_), width);
    }
}

void TInterior::onWheel(FWheelEvent* ev) {
    if (!vscroll_) return;
    const int step = 3 * vscroll_->arrowStep();
    vscroll_->setValueNotify(vscroll_->getValue() + (ev->getWheel() == MouseWheel::Up ? -step : step));
}

}  // namespace docs
