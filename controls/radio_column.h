#pragma once
// Radio buttons in a column without a frame around them, as in the classic clusters: one
// row each, checking one clears the others, Up and Down move the choice.
#include <string>
#include <vector>

#include "controls/tv.h"

namespace tv {

// Up or Down in a column of controls: -1 or +1 with the key press accepted, so that the
// column moves itself instead of the toolkit's focus order; 0 for any other key.
int column_step(finalcut::FKeyEvent* ev);

class RadioColumn {
public:
    // One button per item, from the top row of `area` (dialog coordinates) down.
    void build(finalcut::FWidget* dialog, const tv::TRect& area, const std::vector<std::wstring>& items);
    // The checked item, or -1 when there is none.
    int selected() const;
    void select(int item);
    // Checks the item `dir` rows away from the focused one (wrapping) and focuses it.
    void step(int dir);
    const std::vector<finalcut::FRadioButton*>& buttons() const { return buttons_; }

private:
    std::vector<finalcut::FRadioButton*> buttons_;  // owned by the dialog
};

}  // namespace tv
