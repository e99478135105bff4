#pragma once
// The "Prtn.move" handler and its dialog: where the partition goes (before or after
// another partition, at the start or end of the disk or of its extended partition).
#include <stdint.h>

#include "partitions/operations.h"
#include "controls/tv.h"
#include "controls/radio_column.h"
#include "partitions/extent.h"

class UserPort;
class TComboBox;

namespace partitions {

class PartitionNames;

class TMoveDlg : public tv::TvFrameDialog {
public:
    TMoveDlg(finalcut::FWidget* owner, const config::Catalogues& texts, EXTENT_CONFIG* layout, EXTENT* partition);
    ~TMoveDlg() override;
    uint16_t lastRadio = 10;  // the first look sets the boxes' visibility
    tv::RadioColumn radio;
    TComboBox* before;
    TComboBox* after;
    EXTENT_CONFIG* layout;
    EXTENT* partition;
    // After an event: the box that belongs to the chosen placement is the one shown.
    void follow();

private:
    PartitionNames* names_;
};

int32_t movePartition(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user,
                      const PtnRun& run);

}  // namespace partitions
