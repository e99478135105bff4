#pragma once
// The settings backups dialog: the list of backups, the details of the focused one, Ins
// adds, Del deletes, Enter restores; closing asks whether to save a changed list.
#include <string>
#include <vector>

#include "config/clock.h"
#include "config/user_port.h"
#include "controls/colored_text.h"
#include "controls/tv.h"
#include "disk/disks.h"
#include "install/backup.h"

namespace install {

class TGetBackNameDialog : public tv::TvFrameDialog {
public:
    TGetBackNameDialog(finalcut::FWidget* owner, const config::Catalogues& texts);
    std::string comment() const;  // the typed text in the catalogue's code page

private:
    finalcut::FLineEdit* input_;
};

class TBackupDialog : public tv::TvFrameDialog {
public:
    // Reads the backup file (missing or damaged: an empty list).
    // `disks`: where the disk of an added or restored backup is chosen. A restore and the
    // save of the list take the run lock beside `tracks`; a new backup is dated by `clock`.
    TBackupDialog(finalcut::FWidget* owner, UserPort& user, disk::DiskTable& disks, TrackTable& tracks,
                  const config::Clock& clock, const std::string& fileName);
    ~TBackupDialog() override;

    void add();
    void remove();
    void restore();
    // Closing: asks to save a changed list; false when the user chose to stay.
    bool mayClose();
    void showDetails();

    TTrackCollection& backups() { return backups_; }
    bool modified() const { return modified_; }
    int focused() const;

protected:
    void onKeyDown(finalcut::FKeyEvent* ev) override;
    void onKeyPress(finalcut::FKeyEvent* ev) override;

private:
    void refill(int focus);

    UserPort& user_;
    disk::DiskTable& disks_;
    TrackTable& tracks_;
    const config::Clock& clock_;
    std::string fileName_;
    finalcut::FListBox* list_;
    TColoredText* values_[5];
    TTrackCollection backups_;
    // The file as the list was read from it: a save finds out whether another run has
    // changed it since, and then leaves it to that run.
    std::vector<uint8_t> read_;
    int readState_ = -1;
    TColoredText* statusLine_ = nullptr;  // on the desktop, over the footer
    bool modified_ = false;
    int shown_ = -1;
};

}  // namespace install
