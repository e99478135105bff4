#pragma once
// Taking Varek off a hard disk: normally by putting back the saved copy of its track;
// when no copy can be used, by a track image file the user names or by a standard master
// boot program over the loader.
#include "config/result.h"
#include "config/user_port.h"
#include "disk/handle.h"

namespace install {

class TrackTable;

// Manual methods, as the method dialog numbers them.
constexpr int kMethodTrackFile = 0;  // "hd_track"
constexpr int kMethodStandardMbr = 1;  // "fdisk_mbr"

// The questions of a removal without a usable track copy, asked through the port: which
// manual method (a choice titled by the key's text among "hd_track" and "fdisk_mbr",
// answered by hand only: --yes does not pick a way to write the disk), and for the track
// image, which file (a text; the text interface offers the "hd*.bin" files).
constexpr const char* kMethodQuestion = "uninst_method";
constexpr const char* kTrackFileQuestion = "track_restore";

// What the caller decided instead of the questions: the method (-1: ask) and, for the
// track file, its name (nullptr: ask).
struct RemoveChoices {
    int method = -1;
    const char* trackFile = nullptr;
    bool methodChosen = false;  // kMethodStandardMbr at once, even when a saved copy exists
};

// The removal on a disk, reported to the user through message boxes. Done when the
// saved copy was restored ("unst.void") or a manual method succeeded; stopped when a
// question was refused or a dialog closed; failed and told: "Harderr", "no_varek_here",
// "unst.write_fail" and "unst.no_check" (the saved copy could not be written back and is
// kept), a manual method's failure; failed and not told: "CLI.howrestore" when a manual
// method is wanted and nobody could answer the question.
Result uninstall_product(TrackTable& tracks, const disk::DiskHandle& disk, const RemoveChoices& choices,
                         UserPort& user);

// The two manual methods on their own, with their messages. The standard program's
// failure to read or write sector 0 is "CLI.sector0rw", not told; the track image's is
// "uninst_tr0_err" with its code, told.
Result write_standard_mbr(const disk::DiskHandle& disk, UserPort& user);
Result restore_track_image(const disk::DiskHandle& disk, const char* fileName, UserPort& user);

}  // namespace install
