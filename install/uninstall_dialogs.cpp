#include "install/uninstall_dialogs.h"

#include <string.h>

#include <vector>

#include "config/catalog.h"
#include "install/uninstall.h"
#include "controls/screen_text.h"

using namespace finalcut;

namespace install {

int method_dialog_result(int command, int item) { return command == tv::cmOK ? item : -1; }

TUninstMethodDialog::TUninstMethodDialog(FWidget* owner, const config::Catalogues& texts)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(texts, "uninst_method").text())}, owner} {
    tv::placeWindow(this, tv::TRect{0, 0, 60, 8});
    centre();
    methods_.build(this, tv::TRect{3, 2, 57, 4},
                   {tv::to_screen(message_text(texts, "hd_track").text()),
                    tv::to_screen(message_text(texts, "fdisk_mbr").text())});
    methods_.select(0);
    addButton(tv::TRect{40, 5, 56, 7}, FString{tv::to_caption(message_text(texts, "Continue").text())},
              tv::cmOK, true);
    methods_.buttons().front()->setFocus();
}

namespace {

int uninstall_method_dialog(const config::Catalogues& texts, const tv::ModalRun& run) {
    TUninstMethodDialog dialog{tv::desktop(), texts};
    const int command = run(&dialog);
    return method_dialog_result(command, dialog.selected());
}

}  // namespace

bool take_track_file(const std::string& chosen, char* out, int size) {
    // The end zero needs a byte too: a 16-byte buffer takes at most 15 characters. Testing size <=
    // 0 first keeps a negative size from turning huge in the cast. On refusal out stays untouched.
    if (chosen.empty() || size <= 0 || chosen.size() >= size_t(size)) return false;
    memcpy(out, chosen.c_str(), chosen.size() + 1);
    return true;
}

namespace {

bool track_file_dialog(const config::Catalogues& texts, const std::string& dir, char* out, int size) {
    FWidget* owner = tv::desktop();
    FWidget* before = FWidget::getFocusWidget();
    std::string chosen;
    {
        FFileDialog dialog{FString{dir.empty() ? "." : dir}, FString{"hd*.bin"}, FFileDialog::DialogType::Open, owner};
        dialog.setText(FString{tv::to_screen(message_text(texts, "track_restore").text())});
        // The toolkit's dialog has its own captions; the catalogue's take their place.
        for (FObject* child : dialog.getChildren()) {
            if (auto* line = dynamic_cast<FLineEdit*>(child)) {
                line->setLabelText(FString{tv::to_caption(message_text(texts, "track_img").text())});
            } else if (auto* button = dynamic_cast<FButton*>(child)) {
                if (button->getText() == "&Open")
                    button->setText(FString{tv::to_caption(message_text(texts, "Open").text())});
                else if (button->getText() == "&Cancel")
                    button->setText(FString{tv::to_caption(message_text(texts, "Cancel").text())});
            }
        }
        if (dialog.exec() == FDialog::ResultCode::Accept) chosen = dialog.getSelectedFile().toString();
        // A name typed alone is one of the dialog's directory.
        if (!chosen.empty() && chosen[0] != '/' && !dir.empty()) chosen = dir + "/" + chosen;
    }
    if (before && before->isShown()) {
        if (auto* w = FWindow::getWindowWidget(before)) {
            if (auto* d = dynamic_cast<FDialog*>(w)) d->activateDialog();
            w->redraw();
        }
        before->setFocus();
    }
    return take_track_file(chosen, out, size);
}

}  // namespace

bool answer_removal_question(const config::Catalogues& texts, const Question& q, Answer* a,
                             const config::Places& places, const tv::ModalRun& run) {
    if (!q.key || !tv::desktop()) return false;
    *a = Answer{};
    if (strcmp(q.key, kMethodQuestion) == 0) {
        const int method = uninstall_method_dialog(texts, run);
        a->given = method >= 0;
        a->number = a->given ? method : 0;
    } else if (strcmp(q.key, kTrackFileQuestion) == 0) {
        std::vector<char> name(size_t(q.size > 0 ? q.size : 260));
        // The copies lie in the run's directory of changing files.
        a->given = track_file_dialog(texts, places.changing(), name.data(), int(name.size()));
        if (a->given) a->text = name.data();
    } else {
        return false;
    }
    a->cancelled = !a->given;
    return true;
}

}  // namespace install
