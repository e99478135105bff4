/*
 * Picks one hard disk out of the table and returns a handle to it, asking in a modal dialog only
 * when needed. The dialog's constructor collects number, size and model of the disks present, has
 * the button texts made from them and builds one radio button per text. Table slots without a disk
 * get no button, so a button's number is not a disk index; choose_disk() translates it back after
 * the dialog has ended with OK.
 */
#include "controls/drive_select.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/catalog.h"
#include "controls/screen_text.h"
#include "disk/disks.h"
#include "disk/identity.h"

using namespace finalcut;

std::string drive_select_label(const char* diskWord, int index, uint32_t totalSectorsLow) {
    char line[256];
    // The cast to 32 bits comes before the widening: 0xFFFFF000 is then -4096 and gives -2, where
    // a 64-bit long would otherwise hold a large positive count.
    const long megabytes = long(int32_t(totalSectorsLow)) / 2048;  // C division: toward zero
    std::snprintf(line, sizeof line, "%s %d: %ld MB", diskWord ? diskWord : "", index, megabytes);
    return line;
}

std::vector<std::string> drive_select_labels(const char* diskWord, const std::vector<DriveLabelSource>& disks,
                                             size_t width) {
    std::vector<std::string> labels;
    for (const DriveLabelSource& d : disks) labels.push_back(drive_select_label(diskWord, d.index, d.totalSectorsLow));
    for (size_t i = 0; i < disks.size(); ++i) {
        // Twins are found by the megabytes shown, not by sectors: 131072 and 131172 both show 64.
        // The division must stay the same as in drive_select_label().
        bool twin = false;
        for (size_t j = 0; j < disks.size(); ++j)
            twin = twin || (j != i && long(int32_t(disks[j].totalSectorsLow)) / 2048 ==
                                          long(int32_t(disks[i].totalSectorsLow)) / 2048);
        // A blank and at least one character of the model must fit. This also keeps the unsigned
        // subtraction below from wrapping: "Disk 1: 64 MB" has 13 characters, so a width of 20
        // leaves 6 for the model.
        if (!twin || disks[i].model.empty() || labels[i].size() + 2 > width) continue;
        labels[i] += " " + disks[i].model.substr(0, width - labels[i].size() - 1);
    }
    return labels;
}

namespace {

// The model as `setup disks` shows it; an image is named by its file.
std::string disk_model(const disk::DiskInfo* d) {
    // An empty model makes drive_select_labels() leave the size alone.
    if (!(d->flags & disk::kHasIdentify)) return {};
    std::string s = disk::ident_text(d, disk::kIdentModel);
    const std::string image = "VIRTUAL DISK ";
    if (s.rfind(image, 0) == 0) s.erase(0, image.size());
    return disk::printable_text(s);
}

}  // namespace

TDrvSelDialog::TDrvSelDialog(FWidget* owner, const config::Catalogues& texts, const disk::DiskTable& table)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(texts, "Disk.Choose").text())}, owner} {
    const int n = table.count();
    // Only the size counts here, 30 columns by n + 6 rows, as centre() then moves the window. n
    // includes empty slots, which leave blank rows above the buttons.
    tv::placeWindow(this, tv::TRect{25, 12, 55, n + 18});
    centre();
    // The radio buttons over (3, 2, 27, n + 2), one per row; choosing one clears the others.
    const String word = message_text(texts, "Disk");
    std::vector<DriveLabelSource> sources;
    // The source keeps the table index i, so the label shows the disk's own number even after a
    // skipped slot.
    for (int i = 0; i < n; ++i)
        if (const disk::DiskInfo* d = table.at(i)) sources.push_back({i, d->totalSectorsLow, disk_model(d)});
    // The buttons are 24 columns wide; the radio mark takes four of them.
    std::vector<std::wstring> labels;
    for (const std::string& label : drive_select_labels(word.text(), sources, 20))
        labels.push_back(tv::to_screen(label.c_str()));
    disks_.build(this, tv::TRect{3, 2, 27, 2 + int(labels.size())}, labels);
    if (!disks().empty()) disks().front()->setChecked();
    addButton(tv::TRect{2, n + 3, 14, n + 5}, FString{tv::to_caption(message_text(texts, "Continue").text())},
              tv::cmOK, true);
    addButton(tv::TRect{15, n + 3, 27, n + 5}, FString{tv::to_caption(message_text(texts, "Cancel").text())},
              tv::cmCancel);
    if (!disks().empty()) disks().front()->setFocus();
}

void TDrvSelDialog::select(int item) { disks_.select(item); }

void TDrvSelDialog::step(int dir) { disks_.step(dir); }

int TDrvSelDialog::selected() const {
    const int item = disks_.selected();
    // With no button checked the answer is 0, so getData() never turns -1 into 65535.
    return item < 0 ? 0 : item;
}

void TDrvSelDialog::getData(void* record) const {
    const uint16_t index = uint16_t(selected());
    std::memcpy(record, &index, sizeof index);
}

std::optional<disk::DiskHandle> choose_disk(const config::Catalogues& texts, disk::DiskTable& table, bool force) {
    if (!force && table.count() <= 1) return disk::DiskHandle(table, 0);
    if (!tv::desktop()) return std::nullopt;  // no dialog can be shown
    TDrvSelDialog dialog{tv::desktop(), texts, table};
    if (exec_view(&dialog) != tv::cmOK) return std::nullopt;
    uint16_t index = 0;
    dialog.getData(&index);
    // Buttons are only made for disks that exist; map back to the disk index.
    int seen = 0;
    // With disks in slots 0 and 2 only, button 1 passes slot 0, skips slot 1 and matches at slot
    // 2.
    for (int i = 0; i < table.count(); ++i) {
        if (!table.at(i)) continue;
        if (seen++ == index) return disk::DiskHandle(table, i);
    }
    // Reached when a forced choice finds no disk at all: item 0 then matches no slot.
    return std::nullopt;
}
