#include "docs/viewer.h"

#include <algorithm>

#include "config/catalog.h"
#include "controls/menu_action.h"
#include "controls/screen_text.h"
#include "install/session.h"

using namespace finalcut;

namespace docs {

// ---- TDocViewDialog --------------------------------------------------------------------

TDocViewDialog::TDocViewDialog(FWidget* owner, Manual& manual, const std::string& manualFile)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(manual.catalogues(), "DocsViewer").text())}, owner}, manual_(manual) {
    const tv::TRect d = tv::desktop_rect();
    desktop_ = FSize{size_t(d.width()), size_t(d.height())};  // before the first adjustSize
    tv::placeWindow(this, tv::TRect{0, 1, std::min(80, d.bx), std::min(24, d.by)});
    manual_.prepare(manualFile.c_str());
    // It moves by its top line, resizes by its corner and zooms with F5.
    lockFrame(false);
    setTitlebarButtonVisibility(false);
    unsetShadow();
    if (!manual_.have()) return;  // an empty window that can only be closed
    setResizeable(true);
    setMinimumSize(FSize{24, 8});
    manual_.set_current_document(manual_.index_row(0) ? manual_.index_row(0)->member : "");
    manual_.set_current_chapter(1);
    const int w = int(getWidth()), h = int(getHeight());
    vscroll_ = new TScrollBar{this};
    tv::placeControl(vscroll_, tv::TRect{w - 3, 2, w - 2, h - 2});
    interior_ = new TInterior{this, tv::TRect{3, 2, w - 3, h - 2}, vscroll_, manual_};
}

void TDocViewDialog::arrange() {
    if (!interior_ || !vscroll_) return;
    const int w = int(getWidth()), h = int(getHeight());
    tv::placeControl(vscroll_, tv::TRect{w - 3, 2, w - 2, h - 2});
    interior_->place(tv::TRect{3, 2, w - 3, h - 2});
}

void TDocViewDialog::adjustSize() {
    // The window grows and shrinks with the desktop on every side. Its own size changes
    // first, with the toolkit's adjustment, so that the children are placed inside the
    // new size and not squeezed into the old one.
    const tv::TRect d = tv::desktop_rect();
    const FSize now{size_t(d.width()), size_t(d.height())};
    if (now != desktop_) {
        const int dw = int(now.getWidth()) - int(desktop_.getWidth());
        const int dh = int(now.getHeight()) - int(desktop_.getHeight());
        desktop_ = now;
        setSize(FSize{size_t(std::max(24, int(getWidth()) + dw)), size_t(std::max(8, int(getHeight()) + dh))});
    }
    tv::TvFrameDialog::adjustSize();
    arrange();
}

void TDocViewDialog::showIndex() {
    TIndexViewDialog index{tv::desktop() ? tv::desktop() : getParentWidget(), manual_};
    if (exec_view(&index) == tv::cmOK && interior_) interior_->set_chapter(index.chapter());
}

void TDocViewDialog::onKeyPress(FKeyEvent* ev) {
    const FKey k = ev->key();
    if (k == FKey::F1) {
        ev->accept();
        showIndex();
        return;
    }
    if (k == FKey::F5) {
        ev->accept();
        if (isResizeable()) zoomWindow();
        arrange();
        redraw();
        return;
    }
    if (vscroll_ && vscroll_->handleKey(k)) {
        ev->accept();
        return;
    }
    tv::TvFrameDialog::onKeyPress(ev);
}

// ---- the menu --------------------------------------------------------------------------

void show_documentation(Manual& manual, const std::string& manualFile) {
    if (!tv::desktop()) return;
    auto* viewer = new TDocViewDialog{tv::desktop(), manual, manualFile};
    exec_view(viewer);
    delete viewer;
}

int32_t menu_docs(install::Session& session) {
    show_documentation(session.manual, session.manual_file());
    return tv::kStayOpen;
}

}  // namespace docs
