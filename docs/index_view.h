#pragma once
// The index of the manual's documents, opened by F1 in the viewer.
#include "controls/tv.h"
#include "docs/manual.h"

namespace docs {

// The index: one row per document title; Enter takes the focused row.
class TIndexViewDialog : public tv::TvFrameDialog {
public:
    TIndexViewDialog(finalcut::FWidget* owner, Manual& manual);
    int chapter() const { return chapter_; }

protected:
    void onKeyPress(finalcut::FKeyEvent* ev) override;
    void adjustSize() override;

private:
    void choose();

    Manual& manual_;
    finalcut::FListBox* list_ = nullptr;
    int chapter_ = 0;
};

}  // namespace docs
