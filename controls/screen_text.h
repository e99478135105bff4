#pragma once
// Catalogue texts are bytes in their language's DOS code page; the screen shows Unicode.
#include <string>

namespace tv {

// The code page of the current language, by its number ("437", "850", ...). Anything but
// a plain number of up to five digits, or a code page iconv does not know, selects 437.
void set_code_page(const char* number);
const std::string& code_page();

// The text in Unicode. Newlines and the alignment marks (codes 3 and 4) stay as they are;
// other control codes, and bytes the code page does not define, become blanks.
std::wstring to_screen(const char* bytes);
// A caption: like to_screen, and "~X~" (the catalogue's hotkey mark) becomes the
// toolkit's "&X".
std::wstring to_caption(const char* bytes);

}  // namespace tv
