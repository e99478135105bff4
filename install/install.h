#pragma once
// Putting Varek on a hard disk: the product image is taken from the variant archive,
// given the user's font, the disk's partition table and the old configuration, its body
// compressed, and the whole written to the chosen track.
#include <stdint.h>

#include "disk/disks.h"
#include "disk/handle.h"
#include "install/install_state.h"
#include "install/track_backup.h"
#include "install/track_choice.h"

#include "config/result.h"
#include "config/user_port.h"

namespace install {

// An installation's failures are installation_failed (install/failure.h) with these
// reasons, and with what their texts show:
//   "err_openarch"   the archive cannot be opened; with its name and the directory it was
//                    looked in (a second line, "err_missing_file") when it is missing
//   "err_no_varek"   the archive holds no product image
//   "err_no_space"   no memory
//   "err_no_track"   no room: bytes needed, bytes available, sectors per track
//   "err_no_uinfo"   the track copy cannot be saved
//   "err_trk_prtn"   the track reaches into the first partition
//   "err_wrt_fail"   a write failed: its BIOS status
//   "err_copy_lost"  installed, but its saved copy is gone
//   "err_read_only"  the disk cannot be written
//   "err_readback"   written, but the track does not read back as installed
//   "err_bad_image"  the archive member is damaged or no product image
//   "err_bad_method" the member is packed with an unknown method: the method
//   "err_foreign"    a file system or volume on the whole disk: what it is
//   "err_gpt"        a GUID partition table
//   "err_disk_small" smaller than the track copy: sectors, sectors needed

// What every product image holds: its loader block, the configuration block's signature,
// the install record's marker and the font area.
bool product_image_sound(const uint8_t* image, uint32_t size);
// The SHA-256 list of the shipped images, beside the archives.
constexpr const char* kImageList = "varek.sha256";

// The member of the variant archive.
constexpr const char* kProductMember = "varek.unp";
// "VarekLanguage" + "Modification" + ".arh", cut to fit; false when it does not fit.
bool product_archive_name(const config::Catalogues& catalogues, char* out, int size);

// What became of the font named in the settings. Without a name, or in an image without
// a font area, the product keeps its built-in font; the rest are failures to fit a font
// the user chose, and are reported.
enum class FontFit {
    kFitted,      // copied into the font area
    kNotChosen,   // no font named
    kNoArea,      // the image has no font area ("FonT" ... "fONt")
    kUnreadable,  // the named file cannot be opened or read
    kShort,       // the file ends before its 4096 bytes
    kBadArea,     // the image's font area is of a size no font file fits
};

// Copies a 4096-byte font file into the image's font area ("FonT" ... "fONt", 3584 or
// 2816 bytes). The image is unchanged unless the result is kFitted.
FontFit fit_font_file(uint8_t* image, uint32_t size, const char* fileName);
// The same with the file named by "Font.Varek"; an empty name keeps the built-in font.
FontFit fit_font(const config::Catalogues& catalogues, const config::Places& places, uint8_t* image, uint32_t size);
// The warning for a chosen font that could not be fitted; nothing for any other result.
void warn_font(UserPort& user, FontFit fit);

// A warning when the standard boot program (and the product's own start, which works the
// same way) would read the active partition at a CHS start that is not its LBA start:
// only on a BIOS without the extended read.
void warn_chs_start(UserPort& user, const disk::DiskInfo* disk, const uint8_t* sector0);
// A warning when a logical partition is marked active in its extended boot record: the
// product's start, like the standard boot program, starts only primary partitions.
void warn_logical_active(UserPort& user, const disk::DiskInfo* disk, const uint8_t* sector0);

// The product built in memory, ready to be written: the output sectors, their number
// (the skipped sector not counted) and how many sectors from the track's first the
// writes reach (the skipped one counted).
struct BuiltProduct {
    uint8_t* output = nullptr;
    uint32_t total = 0;
    uint32_t written = 0;
    bool carriesId = false;  // the install record has a place for the install_id
    FontFit font = FontFit::kNotChosen;  // what became of the chosen font
    BuiltProduct() = default;
    BuiltProduct(const BuiltProduct&) = delete;
    BuiltProduct& operator=(const BuiltProduct&) = delete;
    ~BuiltProduct();
};
// Every step of write_product that precedes the writes.
Result build_product(const config::Catalogues& catalogues, const config::Places& places, const disk::DiskHandle& disk,
                     const InstallState& state, int track, BuiltProduct* product);
// The writes, sector 0 last; stops at the first failure ("err_wrt_fail", or
// "err_readback" for a sector that did not read back as written). *touched says whether
// a write was tried.
Result write_built_product(const disk::DiskHandle& disk, const BuiltProduct& product, int track, bool* touched);

// Builds the product for the disk from the state and writes it to the track. Nothing is
// written unless every check has passed.
Result write_product(const config::Catalogues& catalogues, const config::Places& places, const disk::DiskHandle& disk,
                     const InstallState& state, int track);

// The trusted copy of the track that the product's writes overwrite, kept as the removal
// needs it. Every writer of the product over a track that is still the user's goes
// through these steps: install_product, and a settings restore onto a disk without Varek.
// Before anything is built: the disk can take a copy ("err_read_only", "err_disk_small") ...
Result track_copy_refusal(const disk::DiskHandle& disk, int track);
// ... and the table can hold it: done with *match the slot to use, or "err_no_uinfo",
// "err_copy_lost".
Result find_copy_slot(TrackTable& tracks, const disk::DiskHandle& disk, const InstallState& state, int track,
                      CopyMatch* match);
// Once built: saves (or keeps) the copy under state->installId and checks it against the
// disk. `state` is the disk's own (its sector 0 goes into the check data). *newSlot is the
// slot of a copy made now, -1 when an older one serves; what the user should know of the
// table meanwhile goes to `user`. Done or "err_no_uinfo".
Result settle_track_copy(TrackTable& tracks, UserPort& user, const disk::DiskHandle& disk, InstallState* state,
                         int track, const CopyMatch& match, const BuiltProduct& product, int* newSlot);
// A run that ends before its first write takes its new copy away again (-1: none).
void drop_new_copy(TrackTable& tracks, int slot);

// What the caller may decide instead of the dialogs.
struct InstallChoices {
    int track = -1;  // 0 or 1: chosen already (checked like a dialog choice)
    // Otherwise the track question is asked when "AskForTrack" is "yes"; the command
    // line answers it from --track alone and keeps the default without it.
    bool askTrack = true;
};

// The installation on a disk, reported to the user through message boxes (the result
// has been told): done, stopped (a warning refused, a dialog cancelled, the disk in use),
// "Harderr" when the disk cannot be read, or one of the failures above.
Result install_product(TrackTable& tracks, const disk::DiskHandle& disk, const InstallChoices& choices, UserPort& user);

}  // namespace install
