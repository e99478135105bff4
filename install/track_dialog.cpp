#include "install/track_dialog.h"

#include <string.h>

#include "config/catalog.h"
#include "install/track_choice.h"
#include "controls/screen_text.h"

using namespace finalcut;

namespace install {

int track_dialog_result(int command, int item) {
    if (command == tv::cmOK) return item - 1;
    if (command == tv::cmCancel) return -2;
    return -1;
}

TSelTrackDialog::TSelTrackDialog(FWidget* owner, const config::Catalogues& texts)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(texts, "SelTrack").text())}, owner} {
    tv::placeWindow(this, tv::TRect{0, 0, 30, 9});
    centre();
    const String track = message_text(texts, "Track");
    tracks_.build(this, tv::TRect{3, 2, 27, 5},
                  {tv::to_screen(message_text(texts, "DefaultTrk").text()),
                   tv::to_screen((track + " 0").text()), tv::to_screen((track + " 1").text())});
    tracks_.select(0);
    addButton(tv::TRect{2, 6, 15, 8}, FString{tv::to_caption(message_text(texts, "OK").text())}, tv::cmOK, true);
    addButton(tv::TRect{15, 6, 28, 8}, FString{tv::to_caption(message_text(texts, "Cancel").text())},
              tv::cmCancel);
    tracks_.buttons().front()->setFocus();
}

bool answer_track_question(const config::Catalogues& texts, const Question& q, Answer* a, const tv::ModalRun& run) {
    if (!q.key || strcmp(q.key, kTrackQuestion) != 0 || !tv::desktop()) return false;
    TSelTrackDialog dialog{tv::desktop(), texts};
    const int command = run(&dialog);  // before the item is read
    const int r = track_dialog_result(command, dialog.selected());
    *a = Answer{};
    a->given = r >= -1;
    a->cancelled = r == -2;
    a->number = r + 1;
    return true;
}

}  // namespace install
