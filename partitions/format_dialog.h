#pragma once
// The user's way into the formatter: the "Prtn.format" handler, the format dialog with its
// volume label and surface check, the parameter dialog behind "Format.add", and
// NumberEditor, an input line for a whole number within a range.
#include <stdint.h>

#include <string>

#include "controls/tv.h"
#include "partitions/extent.h"
#include "partitions/format.h"

class UserPort;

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
std::string format_description(const EXTENT& extent);

class TFormatParmDialog : public tv::TvFrameDialog {
public:
    TFormatParmDialog(finalcut::FWidget* owner, const EXTENT& extent, FORMAT_PARAMS* params);
    FORMAT_PARAMS* params;
    finalcut::FLineEdit* labelLine;
    finalcut::FCheckBox* check;
    uint8_t fat32;
    // Runs it; 10 for "Format.go!" (the parameters then hold the label and the option).
    int run();
    // The parameter dialog; its OK stores into the parameters.
    int runParameters();
};

// The handler of "Prtn.format".
int32_t formatPartition(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user);

}  // namespace partitions
