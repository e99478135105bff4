#pragma once
// The screen font of the current language: 256 characters of 8 x 16 dots, loaded into the
// display adapter through the video BIOS.

// Loads the 4096-byte font file; a missing or short file, or no conventional memory,
// leaves the display's character set as it is. Nothing is reported.
void load_screen_font(const char* fileName);

// The file's bytes are exactly this long.
constexpr int kScreenFontBytes = 4096;
