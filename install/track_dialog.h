#pragma once
// The question on which track Varek goes, asked when "AskForTrack" is "yes".
#include "config/user_port.h"
#include "controls/modal_run.h"
#include "controls/tv.h"
#include "controls/radio_column.h"

namespace install {

// The dialog's answer from the command that ended it and the checked item: OK gives the
// item minus 1 (-1 default kept, 0 or 1), Cancel -2, any other ending -1.
int track_dialog_result(int command, int item);

class TSelTrackDialog : public tv::TvFrameDialog {
public:
    TSelTrackDialog(finalcut::FWidget* owner, const config::Catalogues& texts);
    int selected() const { return tracks_.selected(); }
    tv::RadioColumn& tracks() { return tracks_; }

private:
    tv::RadioColumn tracks_;
};

// The track question (kTrackQuestion) in this dialog: true when `q` is that question and
// a desktop can show it; OK gives the item, Cancel cancels, another ending keeps the default.
// `run` runs the dialog.
bool answer_track_question(const config::Catalogues& texts, const Question& q, Answer* a,
                           const tv::ModalRun& run = exec_view);

}  // namespace install
