/*
 * Implements a drop-down box whose list opens as a modal window of its own. A key or click in the
 * box runs the list; inside it the viewer moves the selection and reports each move to the list
 * window, which keeps the scroll bar in step. The box's value changes only if the list ends with
 * cmOK, and setValue then tells the parent. Box, list and viewer read their items from one
 * ComboSource, which must stay alive while they use it.
 */
#include "controls/combo.h"

#include <algorithm>
#include <cstring>

#include "controls/screen_text.h"

using namespace finalcut;

void ComboStringSet::getText(char* buffer, int32_t index, int32_t maxLength) {
    if (!buffer || maxLength <= 0) return;
    String s = set_.at(index);  // null outside the set, and for a null element
    int32_t n = std::min(s.length(), maxLength);
    std::memcpy(buffer, s.text(), size_t(n));
    // The NUL is written only if there is room: "abc" with maxLength 4 is terminated, with
    // maxLength 3 it is not. Callers must bound their reading themselves.
    if (n < maxLength) buffer[n] = 0;
}

namespace {
// Reads an item through the source's rules (no NUL when the text fills the buffer).
String item_text(ComboSource* source, int32_t index, int32_t maxLength) {
    // An index outside the source, such as -1 for no choice, reads as an empty text.
    if (!source || index < 0 || index >= source->count()) return String("");
    // The extra zero byte keeps the buffer terminated even when getText fills all maxLength bytes.
    std::string buf(size_t(maxLength) + 1, '\0');
    source->getText(buf.data(), index, maxLength);
    return String(buf.c_str(), maxLength);
}
}  // namespace

// ---- TComboBox -------------------------------------------------------------------------

TComboBox::TComboBox(FWidget* owner, const tv::TRect& bounds, const StringSet& items, int32_t value)
    : FWidget{owner}, value_(value), ownsSource_(true), source_(new ComboStringSet(items)) {
    setFocusable();
    tv::placeControl(this, bounds);
}

// The source stays the caller's: the destructor leaves it alone, so it has to outlive the box.
TComboBox::TComboBox(FWidget* owner, const tv::TRect& bounds, ComboSource* source, int32_t value)
    : FWidget{owner}, value_(value), ownsSource_(false), source_(source) {
    setFocusable();
    tv::placeControl(this, bounds);
}

TComboBox::~TComboBox() {
    if (ownsSource_) delete source_;
}

// Setting the same index again does nothing, so receivers hear of real changes only. The value is
// stored before they are told, so they already read the new one. The index is not checked against
// the source.
void TComboBox::setValue(int32_t index) {
    if (index == value_) return;
    value_ = index;
    redraw();
    // The cast gives null when the parent is missing or takes no broadcasts; the callback is
    // emitted either way.
    if (auto* r = dynamic_cast<BroadcastReceiver*>(getParentWidget())) r->broadcast(cmComboChanged, this);
    emitCallback("combo-changed");
}

void TComboBox::getData(void* record) const { std::memcpy(record, &value_, sizeof value_); }
// Copies the raw index only: no redraw and no notification, unlike setValue.
void TComboBox::setData(const void* record) { std::memcpy(&value_, record, sizeof value_); }

String TComboBox::currentText() const { return item_text(source_, value_, 200); }

void TComboBox::draw() {
    const int w = int(getWidth());
    // The arrow takes the last 3 columns, and the text needs at least one.
    if (w < 4) return;
    const auto& t = getColorTheme();
    const bool sel = hasFocus();
    const FColorPair text = sel ? FColorPair{t->inputfield_active_focus_fg, t->inputfield_active_focus_bg}
                                : FColorPair{t->inputfield_active_fg, t->inputfield_active_bg};
    const FColorPair arrow{t->button_inactive_fg, t->button_inactive_bg};
    const FColorPair middle = sel ? FColorPair{t->button_active_focus_fg, t->button_active_focus_bg}
                                  : FColorPair{t->button_active_fg, t->button_active_bg};
    std::wstring shown = tv::to_screen(currentText().text());
    // Text starts in column 2 and must end before the arrow. At width 20 that leaves 16 characters
    // in columns 2 to 17, with the arrow in 18 to 20.
    if (int(shown.size()) > w - 4) shown.resize(size_t(w - 4));
    for (int y = 1; y <= int(getHeight()); ++y) {
        print() << FPoint{1, y} << text << FString(std::size_t(w - 3), L' ');
        if (y == 1) print() << FPoint{2, y} << FString{shown};
        print() << FPoint{w - 2, y} << arrow << tv::cp437(0xDE) << middle << tv::cp437(0x19) << arrow
                << tv::cp437(0xDD);
    }
}

void TComboBox::onKeyPress(FKeyEvent* ev) {
    if (ev->key() == FKey::Down) {
        ev->accept();
        openList();
    }
}

void TComboBox::onMouseDown(FMouseEvent* ev) {
    if (ev->getButton() != MouseButton::Left) return;
    setFocus();
    openList();
}

// Blocks until the list is closed. The list lives on the stack, so its viewer has to be asked for
// the selection before this returns.
void TComboBox::openList() {
    FWidget* owner = getParentWidget();
    if (!owner || !source_) return;
    // Under the control, less the arrow, dropHeight rows; in screen coordinates.
    const int x = getTermX() - 1, y = getTermY();
    // The rectangle counts from 0, terminal positions from 1. A box 20 wide at column 11, row 5
    // gives x = 10, y = 5 and a width of 17, so the list opens at column 11 of row 6.
    const tv::TRect r{x, y, x + std::max(2, int(getWidth()) - 3), y + dropHeight_};
    TComboList list{owner, r, source_, this, value_};
    const int rc = list.execute();
    // On cancel the viewer's position is dropped and the box keeps its value.
    if (rc == tv::cmOK) setValue(list.viewer()->focused());
    redraw();
}

// ---- TComboList ------------------------------------------------------------------------

TComboList::TComboList(FWidget* owner, const tv::TRect& bounds, ComboSource* source, TComboBox* combo,
                       int32_t value)
    : tv::TvDialog{FString{}, owner}, source_(source), combo_(combo) {
    // Without border, title buttons and padding, position (1, 1) of a child is the window's own
    // corner, which the geometry below relies on.
    setBorder(false);
    setTopPadding(0);
    setLeftPadding(0);
    setRightPadding(0);
    setBottomPadding(0);
    setTitlebarButtonVisibility(false);
    unsetShadow();
    // Window positions count from the screen's corner.
    setGeometry(FPoint{bounds.ax + 1, bounds.ay + 1}, tv::tvSize(bounds));
    const int w = bounds.width(), h = bounds.height();
    scrollBar_ = new FScrollbar{Orientation::Vertical, this};
    scrollBar_->setGeometry(FPoint{w, 1}, FSize{1, std::size_t(h)});
    const int count = source_ ? source_->count() : 0;
    scrollBar_->setRange(0, std::max(0, count - 1));
    scrollBar_->setPageSize(std::max(1, count), h);
    // A value of -1 puts the bar at 0 while the viewer still starts with nothing selected.
    scrollBar_->setValue(std::clamp(value, 0, std::max(0, count - 1)));
    scrollBar_->addCallback("change-value", [this] {
        // The scroll bar only reports; move the viewer (broadcast 53).
        int v = scrollBar_->getValue();
        // Steps and pages are worked out here from the bar's current value: 12 in a list 6 rows
        // high becomes 18 on a page forward. Other scroll types take the value as it stands.
        // Results past either end are fine, as focusItem clamps them.
        switch (scrollBar_->getScrollType()) {
        case FScrollbar::ScrollType::StepBackward:
        case FScrollbar::ScrollType::WheelUp: --v; break;
        case FScrollbar::ScrollType::StepForward:
        case FScrollbar::ScrollType::WheelDown: ++v; break;
        case FScrollbar::ScrollType::PageBackward: v -= int(getHeight()); break;
        case FScrollbar::ScrollType::PageForward: v += int(getHeight()); break;
        default: break;
        }
        viewer_->focusItem(v);
    });
    viewer_ = new TComboViewer{this, source_, value};
    viewer_->setGeometry(FPoint{1, 1}, FSize{std::size_t(std::max(1, w - 1)), std::size_t(h)});
    // With the focus here, the viewer sees keys before the list window does.
    viewer_->setFocus();
}

// The way back from the viewer: whatever moved the selection, the bar follows.
void TComboList::itemFocused(int32_t index) {
    scrollBar_->setValue(index);
    scrollBar_->drawBar();
}

// Receives the keys the viewer did not accept. The command given to endModal is what execute()
// returns in openList.
void TComboList::onKeyPress(FKeyEvent* ev) {
    if (isEscapeKey(ev->key())) {
        ev->accept();
        endModal(tv::cmCancel);
    } else if (isEnterKey(ev->key())) {
        ev->accept();
        endModal(tv::cmOK);
    } else {
        tv::TvDialog::onKeyPress(ev);
    }
}

// ---- TComboViewer ----------------------------------------------------------------------

TComboViewer::TComboViewer(TComboList* list, ComboSource* source, int32_t focused)
    : FWidget{list}, list_(list), source_(source), focused_(focused) {
    setFocusable();
    (void)reserved_;
}

String TComboViewer::getText(int32_t index) const { return item_text(source_, index, 200); }

// Every move of the selection passes through here, so callers may hand in an index beyond either
// end. Stopping when nothing changes also ends the round trip between viewer and scroll bar.
void TComboViewer::focusItem(int32_t index) {
    const int32_t count = source_ ? source_->count() : 0;
    if (count <= 0) return;
    index = std::clamp(index, 0, count - 1);
    if (index == focused_) return;
    focused_ = index;
    const int h = std::max(1, int(getHeight()));
    // Scrolls just far enough to show the item: with 6 rows and top_ at 0, selecting item 6 sets
    // top_ to 1.
    if (focused_ < top_) top_ = focused_;
    if (focused_ >= top_ + h) top_ = focused_ - h + 1;
    redraw();
    list_->itemFocused(index);
}

void TComboViewer::draw() {
    const int w = int(getWidth()), h = int(getHeight());
    const auto& t = getColorTheme();
    const int32_t count = source_ ? source_->count() : 0;
    // The initial selection comes from the constructor and has not been through focusItem, so it
    // is brought into view here. Item 9 in 6 rows starts with top_ at 4.
    if (focused_ >= 0 && focused_ < count) {
        if (focused_ < top_) top_ = focused_;
        if (focused_ >= top_ + h) top_ = focused_ - h + 1;
    }
    for (int y = 0; y < h; ++y) {
        const int32_t item = top_ + y;
        const bool cur = item == focused_;
        const FColorPair c = cur ? FColorPair{t->current_element_focus_fg, t->current_element_focus_bg}
                                 : FColorPair{t->list_fg, t->list_bg};
        std::wstring s = item < count ? tv::to_screen(getText(item).text()) : std::wstring();
        // The leading blank lines the items up with the text in the box, which also starts in
        // column 2.
        s.insert(0, L" ");
        if (int(s.size()) > w) s.resize(size_t(w));
        // Padding to the full width extends the selection's colour across the row and wipes what
        // was there before.
        s.resize(size_t(w), L' ');
        print() << FPoint{1, y + 1} << c << FString{s};
    }
}

void TComboViewer::onKeyPress(FKeyEvent* ev) {
    const int h = std::max(1, int(getHeight()));
    const int32_t count = source_ ? source_->count() : 0;
    switch (ev->key()) {
    case FKey::Up: focusItem(focused_ - 1); break;
    // With nothing selected, Down begins at the first item.
    case FKey::Down: focusItem(focused_ < 0 ? 0 : focused_ + 1); break;
    case FKey::Page_up: focusItem(focused_ - h); break;
    case FKey::Page_down: focusItem(focused_ + h); break;
    case FKey::Home: focusItem(0); break;
    case FKey::End: focusItem(count - 1); break;
    default: return;  // Enter and Esc go to the list window
    }
    // Reached only for keys handled above.
    ev->accept();
}

void TComboViewer::onMouseDown(FMouseEvent* ev) {
    if (ev->getButton() != MouseButton::Left) return;
    const int32_t count = source_ ? source_->count() : 0;
    // Rows count from 1, so a click on row 1 hits item top_. Clicks on empty rows below the last
    // item are ignored.
    const int32_t item = top_ + ev->getY() - 1;
    if (item < 0 || item >= count) return;
    focusItem(item);
    // A single click both selects and confirms, even on the item already selected, where focusItem
    // does nothing.
    list_->endModal(tv::cmOK);
}

// The wheel moves the selection by one item rather than scrolling the view alone.
void TComboViewer::onWheel(FWheelEvent* ev) {
    if (ev->getWheel() == MouseWheel::Up) focusItem(focused_ - 1);
    if (ev->getWheel() == MouseWheel::Down) focusItem(focused_ + 1);
}
