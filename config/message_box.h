#pragma once
// Message boxes: a text and up to four buttons; title and captions come from the catalogue.
#include <stdarg.h>
#include <stdint.h>

enum : uint16_t {
    mfWarning = 0x0000,
    mfError = 0x0001,
    mfInformation = 0x0002,
    mfConfirmation = 0x0003,
    mfYesButton = 0x0100,
    mfNoButton = 0x0200,
    mfOKButton = 0x0400,
    mfCancelButton = 0x0800,
    mfYesNo = mfYesButton | mfNoButton,
};

// Commands that end a box.
enum : int { cmOK = 10, cmCancel = 11, cmYes = 12, cmNo = 13 };

// Formats by printf rules (at most 4095 characters); a catalogue text whose conversions
// do not fit the arguments is shown as it stands.
int message_box(uint16_t flags, const char* format, ...);
int message_box_text(const char* text, uint16_t flags);

// Who shows the boxes: the text UI puts up dialogs; without it the terminal is used.
using MessagePresenter = int (*)(const char* text, uint16_t flags);
void set_message_presenter(MessagePresenter presenter);
int terminal_message_box(const char* text, uint16_t flags);
