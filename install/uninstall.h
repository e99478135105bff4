#pragma once
// Taking Varek off a hard disk: normally by putting back the saved copy of its track;
// when no copy can be used, by a track image file the user names or by a standard master
// boot program over the loader.
#include "config/result.h"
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

// What the caller decided instead of the dialogs: the method (-1: ask the dialog) and,
// for the track file, its name (nullptr: ask the dialog).
struct RemoveChoices {
    int method = -1;
    const char* trackFile = nullptr;
    MethodDialog methodDialog = nullptr;    // none: no method can be asked for
    TrackFileDialog fileDialog = nullptr;   // none: no file can be asked for
    bool methodChosen = false;  // kMethodStandardMbr at once, even when a saved copy exists
};

// The removal on a disk, reported to the user through message boxes. Done when the
// saved copy was restored ("unst.void") or a manual method succeeded; stopped when a
// question was refused or a dialog closed; failed and told: "Harderr", "no_varek_here",
// "unst.write_fail" and "unst.no_check" (the saved copy could not be written back and is
// kept), a manual method's failure; failed and not told: "CLI.howrestore" when a manual
// method is wanted and there is no dialog to ask for it.
Result uninstall_product(const disk::DiskHandle& disk, const RemoveChoices& choices, UserPort& user);

// The two manual methods on their own, with their messages. The standard program's
// failure to read or write sector 0 is "CLI.sector0rw", not told; the track image's is
// "uninst_tr0_err" with its code, told.
Result write_standard_mbr(const disk::DiskHandle& disk, UserPort& user);
Result restore_track_image(const disk::DiskHandle& disk, const char* fileName, UserPort& user);

}  // namespace install
