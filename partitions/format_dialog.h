#pragma once
// The user's way into the formatter: the "Prtn.format" handler, the format dialog with its
// volume label and surface check, the parameter dialog behind "Format.add", and
// NumberEditor, an input line for a whole number within a range.
#include <stdint.h>

#include <string>

#include "partitions/operations.h"
#include "config/user_port.h"
#include "controls/modal_run.h"
#include "controls/tv.h"
#include "partitions/extent.h"
#include "partitions/format.h"

class TComboBox;

namespace partitions {

// Whether the editor takes the typed character `c` into `text` with the cursor at
// `cursor` (selStart: where a selection starts, -1 for none).
bool number_editor_accepts(const std::string& text, int cursor, int selStart, char c);
// The text as an integer literal of automatic base (0x hexadecimal, a leading 0 octal).
long number_editor_value(const std::string& text);

class NumberEditor : public finalcut::FLineEdit {
public:
    NumberEditor(finalcut::FWidget* owner, const tv::TRect& bounds, long minimum, long maximum, long value);
    long minimum, maximum, value;
    // The messages of a leaving key: false when the value is missing or out of range
    // (the messages were shown).
    bool check();

protected:
    void onKeyPress(finalcut::FKeyEvent* ev) override;
};

// The format dialog's description line: "%s %c: %6.1fMB, FSC=#%2.2X" centred.
std::string format_description(const config::Catalogues& texts, const EXTENT& extent);

class TFormatParmDialog : public tv::TvFrameDialog {
public:
    // `description`: the line of format_description; `fat32` offers the root location.
    TFormatParmDialog(finalcut::FWidget* owner, const config::Catalogues& texts, const char* description, bool fat32,
                      FORMAT_PARAMS* params);
    const config::Catalogues& texts;
    FORMAT_PARAMS* params;
    finalcut::FLineEdit* labelLine;
    finalcut::FCheckBox* check;
    uint8_t fat32;
    // How it and its parameter dialog are run.
    tv::ModalRun runDialog = exec_view;
    // Runs it; cmOK for "Format.go!" (the parameters then hold the label as typed and the
    // option).
    int run();
    // The parameter dialog; its OK stores into the parameters.
    int runParameters();
};

// The format parameters' question: a text (the volume label, shorter than `size`) titled
// by the format description, with these further fields. A root location of -1 in the
// defaults: the file system has none to choose (FAT16).
constexpr const char* kFormatQuestion = "Format.dlg";
enum FormatField : int { kFormatSurfaceCheck, kFormatCluster, kFormatFatCount, kFormatReserved, kFormatRoot, kFormatFields };

// The question with these defaults; `description` and `defaults` must outlive it.
Question format_question(const std::string& description, const long (&defaults)[kFormatFields]);
// Takes a given answer into `params`: the label in printable ASCII, the fields given.
// False (params untouched) when a field is out of its range.
bool take_format_answer(const Answer& answer, bool fat32, FORMAT_PARAMS* params);

// The format question (kFormatQuestion) in TFormatParmDialog: true when `q` is that
// question and a desktop can show it; "Format.go!" gives the answer, any other ending
// cancels. `run` runs the dialogs.
bool answer_format_question(const config::Catalogues& texts, const Question& q, Answer* a,
                            const tv::ModalRun& run = exec_view);

// The handler of "Prtn.format".
int32_t formatPartition(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user,
                        const PtnRun& run);

}  // namespace partitions
