#include "controls/drive_select.h"

#include <algorithm>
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

std::vector<std::string> drive_select_labels(const char* diskWord, const std::vector<DriveLabelSource>& disks,
                                             size_t width) {
    std::vector<std::string> labels;
    for (const DriveLabelSource& d : disks) labels.push_back(drive_select_label(diskWord, d.index, d.totalSectorsLow));
    for (size_t i = 0; i < disks.size(); ++i) {
        bool twin = false;
        for (size_t j = 0; j < disks.size(); ++j)
            twin = twin || (j != i && long(int32_t(disks[j].totalSectorsLow)) / 2048 ==
                                          long(int32_t(disks[i].totalSectorsLow)) / 2048);
        if (!twin || disks[i].model.empty() || labels[i].size() + 2 > width) continue;
        labels[i] += " " + disks[i].model.substr(0, width - labels[i].size() - 1);
    }
    return labels;
}

namespace {

// The model as `setup disks` shows it; an image is named by its file.
std::string disk_model(const disk::DiskInfo* d) {
    if (!(d->flags & disk::kHasIdentify)) return {};
    char text[65];
    const int n = disk::disk_ident_text(d, disk::kIdentModel, text, sizeof text);
    std::string s = n > 0 ? std::string(text, size_t(n)) : std::string();
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
    const std::string image = "VIRTUAL DISK ";
    if (s.rfind(image, 0) == 0) s.erase(0, image.size());
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return s;
}

}  // namespace

TDrvSelDialog::TDrvSelDialog(FWidget* owner)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text("Disk.Choose").text())}, owner} {
    const int n = disk::disk_count();
    tv::placeWindow(this, tv::TRect{25, 12, 55, n + 18});
    centre();
    // The radio buttons over (3, 2, 27, n + 2), one per row; choosing one clears the others.
    const String word = message_text("Disk");
    std::vector<DriveLabelSource> sources;
    for (int i = 0; i < n; ++i)
        if (const disk::DiskInfo* d = disk::disk_at(i)) sources.push_back({i, d->totalSectorsLow, disk_model(d)});
    // The buttons are 24 columns wide; the radio mark takes four of them.
    const std::vector<std::string> labels = drive_select_labels(word.text(), sources, 20);
    int row = 2;
    for (size_t k = 0; k < labels.size(); ++k) {
        auto* b = new DiskButton{FString{tv::to_screen(labels[k].c_str())}, this};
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
