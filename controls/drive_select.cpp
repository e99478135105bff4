#include "controls/drive_select.h"

#include <cstdio>
#include <cstring>

#include "config/catalog.h"
#include "controls/screen_text.h"
#include "disk/disks.h"

using namespace finalcut;

namespace {

// Up and Down move the choice itself, as in a cluster of radio buttons; the toolkit's
// buttons would only move the focus and leave the first disk chosen behind it.
class DiskButton : public FRadioButton {
public:
    DiskButton(const FString& text, TDrvSelDialog* dialog) : FRadioButton{FString{text}, dialog}, dialog_(dialog) {}

protected:
    void onKeyPress(FKeyEvent* ev) override {
        if (ev->key() == FKey::Up || ev->key() == FKey::Down) {
            ev->accept();
            dialog_->step(ev->key() == FKey::Up ? -1 : 1);
            return;
        }
        FRadioButton::onKeyPress(ev);
    }

private:
    TDrvSelDialog* dialog_;
};

}  // namespace

std::string drive_select_label(const char* diskWord, int index, uint32_t totalSectorsLow) {
    char line[256];
    const long megabytes = long(int32_t(totalSectorsLow)) / 2048;  // C division: toward zero
    std::snprintf(line, sizeof line, "%s %d: %ld MB", diskWord ? diskWord : "", index, megabytes);
    return line;
}

TDrvSelDialog::TDrvSelDialog(FWidget* owner)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text("Disk.Choose").text())}, owner} {
    const int n = disk::disk_count();
    tv::placeWindow(this, tv::TRect{25, 12, 55, n + 18});
    centre();
    // The radio buttons over (3, 2, 27, n + 2), one per row; choosing one clears the others.
    const String word = message_text("Disk");
    int row = 2;
    for (int i = 0; i < n; ++i) {
        const disk::DiskInfo* d = disk::disk_at(i);
        if (!d) continue;
        auto* b = new DiskButton{
            FString{tv::to_screen(drive_select_label(word.text(), i, d->totalSectorsLow).c_str())}, this};
        tv::placeControl(b, tv::TRect{3, row, 27, row + 1});
        ++row;
        b->addCallback("toggled", [this, b] {
            if (!b->isChecked()) return;
            for (FRadioButton* other : disks_)
                if (other != b && other->isChecked()) {
                    other->setChecked(false);
                    other->redraw();
                }
        });
        disks_.push_back(b);
    }
    if (!disks_.empty()) disks_.front()->setChecked();
    addButton(tv::TRect{2, n + 3, 14, n + 5}, FString{tv::to_caption(message_text("Continue").text())},
              tv::cmOK, true);
    addButton(tv::TRect{15, n + 3, 27, n + 5}, FString{tv::to_caption(message_text("Cancel").text())},
              tv::cmCancel);
    if (!disks_.empty()) disks_.front()->setFocus();
}

void TDrvSelDialog::select(int item) {
    for (size_t i = 0; i < disks_.size(); ++i) {
        const bool on = int(i) == item;
        if (disks_[i]->isChecked() != on) {
            disks_[i]->setChecked(on);
            disks_[i]->redraw();
        }
    }
}

void TDrvSelDialog::step(int dir) {
    const int n = int(disks_.size());
    if (n == 0) return;
    const int next = ((selected() + dir) % n + n) % n;
    select(next);
    disks_[size_t(next)]->setFocus();
    redraw();
}

int TDrvSelDialog::selected() const {
    for (size_t i = 0; i < disks_.size(); ++i)
        if (disks_[i]->isChecked()) return int(i);
    return 0;
}

void TDrvSelDialog::getData(void* record) const {
    const uint16_t index = uint16_t(selected());
    std::memcpy(record, &index, sizeof index);
}

int choose_disk(bool force) {
    if (!force && disk::disk_count() <= 1) return 0;
    if (!tv::desktop()) return -1;  // no dialog can be shown
    TDrvSelDialog dialog{tv::desktop()};
    int result = -1;
    if (exec_view(&dialog) == tv::cmOK) {
        uint16_t index = 0;
        dialog.getData(&index);
        // Buttons are only made for disks that exist; map back to the disk index.
        int seen = 0;
        for (int i = 0; i < disk::disk_count(); ++i) {
            if (!disk::disk_at(i)) continue;
            if (seen++ == index) {
                result = i;
                break;
            }
        }
    }
    return result;
}
