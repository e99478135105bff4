#pragma once
// The text pane of a laid-out document and the scroll bar it follows: the documentation
// viewer's interior, also the licence agreement's text pane.
#include <functional>

#include "controls/tv.h"
#include "docs/manual.h"

namespace docs {

// A vertical scroll bar with a range, a page step and an arrow step, in the classic
// manner; it tells its follower of every change of its value.
class TScrollBar : public finalcut::FScrollbar {
public:
    explicit TScrollBar(finalcut::FWidget* owner);
    void setParams(int value, int min, int max, int pageStep, int arrowStep);
    void setValueNotify(int value);
    int pageStep() const { return pageStep_; }
    int arrowStep() const { return arrowStep_; }
    int maximum() const { return max_; }
    // The scroll-bar keys: arrows, page keys, Ctrl+page keys, Home and End. True when the
    // key is one of them.
    bool handleKey(finalcut::FKey key);
    std::function<void(int)> onChange;

protected:
    void onShow(finalcut::FShowEvent*) override { redraw(); }

private:
    void scrolled();
    int min_ = 0, max_ = 0, pageStep_ = 1, arrowStep_ = 1, last_ = 0;
};

// The text pane: the current document laid out for its width less 2, from its top line.
class TInterior : public finalcut::FWidget {
public:
    // Loads the manual's current document for the pane's width less 2.
    TInterior(finalcut::FWidget* owner, const tv::TRect& bounds, TScrollBar* vscroll, Manual& manual);

    // Shows chapter n, whose document is already the current one; nothing when n is the
    // chapter shown.
    virtual void set_chapter(int n);

    int topLine() const { return top_; }
    const DocumentText& document() const { return doc_; }
    // The pane's place in its owner; its document keeps its layout until the next load.
    void place(const tv::TRect& bounds);

protected:
    void draw() override;
    void onWheel(finalcut::FWheelEvent* ev) override;

private:
    void load();
    void setLimits();
    void follow(int value);

    Manual& manual_;
    DocumentText doc_;
    int left_ = 0;
    int top_ = 0;
    TScrollBar* vscroll_;
};

}  // namespace docs
