#pragma once
// The choice of a hard disk: with one disk no question is asked, with several a small
// dialog lists them with their sizes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/catalog.h"
#include "controls/radio_column.h"
#include "controls/tv.h"
#include "disk/handle.h"

// The text of disk i's radio button: "%s %d: %ld MB" with the catalogue's "Disk", the
// index and the low half of the sector count (taken as signed) / 2048, toward zero.
std::string drive_select_label(const char* diskWord, int index, uint32_t totalSectorsLow);

// The texts of all buttons, in order: where two disks show the same size, each of them
// gets what `setup disks` shows as its model (for an image, its file name), cut so that
// the text stays within `width` characters.
struct DriveLabelSource {
    int index;
    uint32_t totalSectorsLow;
    std::string model;
};
std::vector<std::string> drive_select_labels(const char* diskWord, const std::vector<DriveLabelSource>& disks,
                                             size_t width);

class TDrvSelDialog : public tv::TvFrameDialog {
public:
    TDrvSelDialog(finalcut::FWidget* owner, const config::Catalogues& texts, const disk::DiskTable& table);
    // The 16-bit index of the selected button.
    void getData(void* record) const;
    int selected() const;
    void select(int item);
    // Up (-1) or Down (+1): as in every radio column, the disk next to the focused one
    // becomes the chosen one, wrapping.
    void step(int dir);
    const std::vector<finalcut::FRadioButton*>& disks() const { return disks_.buttons(); }

private:
    tv::RadioColumn disks_;
};

// The disk of `table` the user chose, nothing when the user cancelled. Without `force` and
// with at most one disk the answer is disk 0 at once (an empty handle with no disk at all).
std::optional<disk::DiskHandle> choose_disk(const config::Catalogues& texts, disk::DiskTable& table, bool force);
