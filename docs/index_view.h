#pragma once
// The index of the manual's documents, opened by F1 in the viewer.
#include "controls/tv.h"
#include "docs/manual.h"

namespace docs {

// The index: one row per document title; Enter takes the focused row.
class TIndexViewDialog : public tv::TvFrameDialog {
public:
    explicit TIndexViewDialog(finalcut::FWidget* owner);
    int chapter() const { return chapter_; }

protected:
    void onKeyPress(finalcut::FKeyEvent* ev) override;
    void adjustSize() override;

private:
    void choose();

    finalcut::FListBox* list_ = nullptr;
    int chapter_ = 0;
};

// The row the index window opens on: the one chosen last in this run.
int last_index_row();

}  // namespace docs
