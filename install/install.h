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

#include "config/user_port.h"

namespace install {

// Error codes of an installation (-4 and -7 come from the track choice).
constexpr int kErrOpenArchive = -1;
constexpr int kErrNoVarek = -2;
constexpr int kErrNoSpace = -3;
constexpr int kErrNoUinfo = -5;
constexpr int kErrWriteFail = -8;
constexpr int kErrCopyLost = -9;   // installed, but its saved copy is gone
constexpr int kErrReadOnly = -10;  // the disk cannot be written
constexpr int kErrReadBack = -11;  // written, but the track does not read back as installed
constexpr int kErrBadImage = -12;  // the archive member is damaged or no product image
constexpr int kErrBadMethod = -13; // the member is packed with an unknown method
constexpr int kErrForeign = -14;   // a file system or volume on the whole disk (named)
constexpr int kErrGpt = -15;       // a GUID partition table
constexpr int kErrDiskSmall = -16; // smaller than the track copy (sectors, sectors needed)

// What every product image holds: its loader block, the configuration block's signature,
// the install record's marker and the font area.
bool product_image_sound(const uint8_t* image, uint32_t size);
// The SHA-256 list of the shipped images, beside the archives.
constexpr const char* kImageList = "varek.sha256";

// The catalogue key that reports an error code; nullptr for a code that has none.
const char* install_error_key(int code);

// The member of the variant archive.
constexpr const char* kProductMember = "varek.unp";
// "VarekLanguage" + "Modification" + ".arh", cut to fit; false when it does not fit.
bool product_archive_name(char* out, int size);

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
FontFit fit_font(uint8_t* image, uint32_t size);
// The warning for a chosen font that could not be fitted; nothing for any other result.
void warn_font(UserPort& user, FontFit fit);

// A warning when the standard boot program (and the product's own start, which works the
// same way) would read the active partition at a CHS start that is not its LBA start:
// only on a BIOS without the extended read.
void warn_chs_start(UserPort& user, const disk::DiskInfo* disk, const uint8_t* sector0);
// A warning when a logical partition is marked active in its extended boot record: the
// product's start, like the standard boot program, starts only primary partitions.
void warn_logical_active(UserPort& user, const disk::DiskInfo* disk, const uint8_t* sector0);

// The three numbers that accompany an error report: for -4 the bytes needed, the bytes
// available and the sectors per track; for -8 the code of the failed write.
struct ErrorNumbers {
    int32_t n[3] = {0, 0, 0};
    char text[64] = {0};  // for -14 what was found on the disk; for -1 the archive's name
};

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
// Every step of write_product that precedes the writes. 0, or -1 to -4.
int build_product(const disk::DiskHandle& disk, const InstallState& state, int track, ErrorNumbers* numbers,
                  BuiltProduct* product);
// The writes, sector 0 last; stops at the first failure (-8). *touched says whether a
// write was tried.
int write_built_product(const disk::DiskHandle& disk, const BuiltProduct& product, int track,
                        ErrorNumbers* numbers, bool* touched);

// Builds the product for the disk from the state and writes it to the track. Nothing is
// written unless every check has passed. 0, or -1 to -4, or -8.
int write_product(const disk::DiskHandle& disk, const InstallState& state, int track,
                  ErrorNumbers* numbers = nullptr);

// The trusted copy of the track that the product's writes overwrite, kept as the removal
// needs it. Every writer of the product over a track that is still the user's goes
// through these steps: install_product, and a settings restore onto a disk without Varek.
// Before anything is built: the disk can take a copy (kErrReadOnly, kErrDiskSmall) ...
int track_copy_refusal(const disk::DiskHandle& disk, int track, ErrorNumbers* numbers);
// ... and the table can hold it: 0 with *match the slot to use, or kErrNoUinfo,
// kErrCopyLost.
int find_copy_slot(const disk::DiskHandle& disk, const InstallState& state, int track, CopyMatch* match);
// Once built: saves (or keeps) the copy under state->installId and checks it against the
// disk. `state` is the disk's own (its sector 0 goes into the check data). *newSlot is the
// slot of a copy made now, -1 when an older one serves. 0 or kErrNoUinfo.
int settle_track_copy(const disk::DiskHandle& disk, InstallState* state, int track, const CopyMatch& match,
                      const BuiltProduct& product, int* newSlot);
// A run that ends before its first write takes its new copy away again (-1: none).
void drop_new_copy(int slot);

// What the caller may decide instead of the dialogs.
struct InstallChoices {
    SelectTrack selectTrack = nullptr;  // asked when "AskForTrack" is "yes"
    int track = -1;                     // 0 or 1: chosen already (checked like a dialog choice)
};

// Outcomes of install_product beyond the error codes.
constexpr int kInstalled = 0;
constexpr int kStoppedQuietly = 1;  // refused warning or cancelled dialog
constexpr int kDiskError = 2;       // "Harderr" shown

// The installation on a disk, reported to the user through message boxes. The result
// says how it ended (kInstalled, kStoppedQuietly, kDiskError or an error code).
int install_product(const disk::DiskHandle& disk, const InstallChoices& choices, UserPort& user);

}  // namespace install
