#pragma once
// Taking Varek off a hard disk: normally by putting back the saved copy of its track;
// when no copy can be used, by a track image file the user names or by a standard master
// boot program over the loader.
#include "config/user_port.h"
#include "disk/handle.h"

namespace install {

// Manual methods, as the method dialog numbers them.
constexpr int kMethodTrackFile = 0;  // "hd_track"
constexpr int kMethodStandardMbr = 1;  // "fdisk_mbr"

// The dialogs of the text interface. The method dialog gives 0 or 1, or -1 when closed
// any other way than with OK; the file dialog (wildcard "hd*.bin") fills `out` and gives
// true when it was closed with Open.
using MethodDialog = int (*)();
using TrackFileDialog = bool (*)(char* out, int size);

// How a removal ended.
constexpr int kRemoved = 0;          // saved copy restored ("unst.void")
constexpr int kRemoveStopped = 1;    // question refused or dialog closed
constexpr int kRemoveDiskError = 2;  // "Harderr"
constexpr int kNotInstalled = 3;     // "no_varek_here"
constexpr int kManualDone = 4;       // a manual method succeeded
constexpr int kManualFailed = 5;     // a manual method failed
constexpr int kRemoveWriteFailed = 6;  // the saved copy could not be written back (kept)
constexpr int kRemoveNeedsMethod = 7;  // a manual method is wanted, and no dialog to ask

// What the caller decided instead of the dialogs: the method (-1: ask the dialog) and,
// for the track file, its name (nullptr: ask the dialog).
struct RemoveChoices {
    int method = -1;
    const char* trackFile = nullptr;
    MethodDialog methodDialog = nullptr;    // none: no method can be asked for
    TrackFileDialog fileDialog = nullptr;   // none: no file can be asked for
    bool methodChosen = false;  // kMethodStandardMbr at once, even when a saved copy exists
};

// The removal on a disk, reported to the user through message boxes.
int uninstall_product(const disk::DiskHandle& disk, const RemoveChoices& choices, UserPort& user);

// The two manual methods on their own, with their messages. kManualDone or kManualFailed.
int write_standard_mbr(const disk::DiskHandle& disk, UserPort& user);
int restore_track_image(const disk::DiskHandle& disk, const char* fileName, UserPort& user);

}  // namespace install
