#pragma once
// Where the lines of the static texts go: pure rules, reachable without a terminal.
#include <string>
#include <vector>

namespace tv {

struct TextRow {
    std::wstring text;  // what is shown (marks removed, cut to the width)
    int column;         // 0-based start column in the view
};

// Start column of a line of `length` characters in a view `width` wide: code 3 centres,
// code 4 right-aligns, anything else starts at 0; never negative.
int aligned_column(int width, int length, wchar_t mark);

// Coloured text: one row per non-empty line (empty lines vanish), each line aligned by
// its own first character. At most `height` rows.
std::vector<TextRow> colored_rows(const std::wstring& text, int width, int height);

// Static text: lines end at newlines and are wrapped at blanks to the width; a line that
// starts with code 3 is centred (up to its newline), one with code 4 right-aligned.
std::vector<TextRow> static_rows(const std::wstring& text, int width, int height);

}  // namespace tv
