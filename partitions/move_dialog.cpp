/*
 * Asks where a partition should go and carries out the move for the partition editor.
 * movePartition shows TMoveDlg, turns the chosen button and list entry into a sector range, and
 * takes that range through the refusal, the overlap question and the look for a waiting journal
 * before the copy runs. Inside the dialog, follow() keeps the visible list box in step with the
 * buttons. List positions count from the first sibling for a logical partition and from the start
 * of the layout for others; the constructor and movePartition both rely on this and must change
 * together.
 */
#include "partitions/move_dialog.h"

#include <string>

#include "config/catalog.h"
#include "config/message_box.h"
#include "config/user_port.h"
#include "controls/combo.h"
#include "controls/screen_text.h"
#include "partitions/move.h"
#include "partitions/ptypes.h"
#include "platform/hostio.h"

using namespace finalcut;

namespace partitions {

namespace {

FString screen_text(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_screen(message_text(texts, key).text())};
}
FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}

}  // namespace

TMoveDlg::TMoveDlg(FWidget* owner, const config::Catalogues& texts, EXTENT_CONFIG* l, EXTENT* p)
    : tv::TvFrameDialog{screen_text(texts, "moving"), owner}, layout(l), partition(p) {
    tv::placeWindow(this, tv::TRect{2, 1, 58, 12});
    const bool logical = p->isLogical() && p->parent;
    // The order matters: movePartition passes the index of the selected button to move_range as
    // the placement.
    const char* keys[4] = {"Move.before", "Move.after", logical ? "Move.startc" : "Move.start",
                           logical ? "Move.endc" : "Move.end"};
    std::vector<std::wstring> items;
    for (const char* k : keys) items.push_back(tv::to_screen(message_text(texts, k).text()));
    radio.build(this, tv::TRect{3, 3, 33, 7}, items);
    radio.select(0);
    auto* label = new FLabel{caption(texts, "Move.case"), this};
    tv::placeControl(label, tv::TRect{3, 2, 22, 3});
    if (!radio.buttons().empty()) label->setAccelWidget(radio.buttons()[0]);
    names_ = new PartitionNames(layout, logical ? p->parent : nullptr);
    // Preselects the partition itself: 102 gives 2 - 1 = 1, the second entry among its siblings.
    const int32_t start = logical ? p->id % 100 - 1 : layout->indexOfId(p->id);
    before = new TComboBox(this, tv::TRect{33, 3, 54, 4}, names_, start);
    after = new TComboBox(this, tv::TRect{33, 4, 54, 5}, names_, start);
    addButton(tv::TRect{3, 8, 17, 10}, caption(texts, "Continue"), tv::cmOK, true);
    addButton(tv::TRect{19, 8, 33, 10}, caption(texts, "Cancel"), tv::cmCancel);
    for (FRadioButton* b : radio.buttons()) b->addCallback("toggled", [this] { follow(); });
    // Has to come after both boxes are built, since it shows or hides each of them.
    follow();
    if (!radio.buttons().empty()) radio.buttons()[0]->setFocus();
}

TMoveDlg::~TMoveDlg() {
    // The boxes go with the dialog's children; the list source is the dialog's own.
    delete before;
    delete after;
    before = after = nullptr;
    // Goes last, because both boxes were built on this list.
    delete names_;
}

void TMoveDlg::follow() {
    const int v = radio.selected();
    // Toggles that leave the selection as it was end here, without a redraw.
    if (uint16_t(v) == lastRadio) return;
    // Before the dialog is on the screen only hiding counts; showing then would mark the
    // box as shown without drawing it.
    const bool onScreen = isShown();
    for (TComboBox* box : {before, after}) {
        const bool wanted = (box == before && v == 0) || (box == after && v == 1);
        if (!wanted) box->hide();
        else if (onScreen) box->show();
        else box->setVisible(true);
    }
    lastRadio = uint16_t(v);
    if (onScreen) redraw();
}

// Returns 0 on every path, so the caller cannot tell a finished move from a cancelled or refused
// one.
int32_t movePartition(int32_t, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user, const PtnRun& run) {
    if (!extent || !layout.disk) return 0;
    int place = 0, choice = 0;
    {
        TMoveDlg d{tv::desktop(), user.catalogues(), &layout, extent};
        if (exec_view(&d) != tv::cmOK) return 0;
        // Read now, because the dialog and its boxes are gone at the end of this block.
        place = d.radio.selected();
        choice = place == kMoveBefore ? d.before->value() : d.after->value();
    }
    const bool logical = extent->isLogical() && extent->parent;
    // The first logical partition has its parent's id plus one. With parent 100, b is the index of
    // 101, and choice 1 then leads to 102.
    const int32_t b = logical ? layout.indexOfId(extent->parent->id + 1) : 0;
    const EXTENT* target = layout.extentAt(b + choice);
    uint32_t first = 0, last = 0;
    move_range(layout, *extent, place, target, &first, &last);
    if (const char* why = move_refusal(layout, *extent, first, last)) {
        tell(user, mfError | mfOKButton, message_text(user, why).text());
        return 0;
    }
    const EXTENT* crossed[8];
    const int n = move_overlaps(layout, *extent, first, last, crossed);
    if (n > 0 && user.message_in(MessageRect{20, 5, 59, 18}, move_overlap_question(user.catalogues(), crossed, n).c_str(),
                                 mfWarning | mfYesNo) != cmYes)
        return 0;
    if (first == extent->first) return 0;
    // An earlier move of this session is in the table only once the editor saves; its
    // journal stays until then.
    if (hostio::path_kind(move_journal_path(run.places), false) != hostio::kNoEntry) {
        tell(user, mfError | mfOKButton, message_text(user, "Move.savefirst").text());
        return 0;
    }
    // Unlike the setup move command, this leaves saveLayout alone, since the editor does the
    // saving.
    MOVE_OPERATOR op(run.places, run.clock, extent, &layout, first, last);
    user.run(op, "moving");
    return 0;
}

}  // namespace partitions
