#pragma once
// The documentation viewer: one laid-out document in a scrolling pane, F1 for the index
// of the manual's documents.
#include "controls/tv.h"
#include "docs/index_view.h"
#include "docs/interior.h"
#include "docs/docs_menu.h"

namespace docs {

// The viewer window over the desktop: F1 opens the index, the scroll-bar keys scroll, F5
// zooms, Esc closes.
class TDocViewDialog : public tv::TvFrameDialog {
public:
    // Shows `manual`, prepared from `manualFile` (the full path of "manual.arh").
    TDocViewDialog(finalcut::FWidget* owner, Manual& manual, const std::string& manualFile);
    TInterior* interior() const { return interior_; }
    // F1: the index, and the chosen chapter.
    void showIndex();

protected:
    void onKeyPress(finalcut::FKeyEvent* ev) override;
    void adjustSize() override;

private:
    void arrange();

    TScrollBar* vscroll_ = nullptr;
    Manual& manual_;
    TInterior* interior_ = nullptr;
    finalcut::FSize desktop_{};
};

// "MM.docs": prepares the manual and runs the viewer.
void show_documentation(Manual& manual, const std::string& manualFile);

}  // namespace docs
