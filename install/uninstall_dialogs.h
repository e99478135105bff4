#pragma once
// The two questions of a removal without a usable track copy: which manual method, and
// for the track image, which "hd*.bin" file.
#include <string>

#include "config/places.h"
#include "config/user_port.h"
#include "controls/modal_run.h"
#include "controls/tv.h"
#include "controls/radio_column.h"

namespace install {

// OK gives the checked method; any other ending -1.
int method_dialog_result(int command, int item);

class TUninstMethodDialog : public tv::TvFrameDialog {
public:
    TUninstMethodDialog(finalcut::FWidget* owner, const config::Catalogues& texts);
    int selected() const { return methods_.selected(); }
    tv::RadioColumn& methods() { return methods_; }

private:
    tv::RadioColumn methods_;
};

// The removal's questions in these dialogs: true when `q` is the method question
// (kMethodQuestion: OK gives the method, any other ending cancels) or the track file
// question (kTrackFileQuestion: the file chosen with Open, a path that does not fit the
// question's size counting as no choice, opened in the places' directory of changing
// files) and a desktop can show it. `run` runs the method dialog.
bool answer_removal_question(const config::Catalogues& texts, const Question& q, Answer* a,
                             const config::Places& places, const tv::ModalRun& run = exec_view);
// The same choice given back, for the rule on long paths.
bool take_track_file(const std::string& chosen, char* out, int size);

}  // namespace install
