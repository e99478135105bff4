/*
 * Breaks a text into rows and gives each one its start column. colored_rows cuts a long line at
 * the width, while static_rows wraps it over several rows. Both stop at the given height and leave
 * the column to aligned_column.
 */
#include "controls/text_layout.h"

#include <algorithm>

namespace tv {

int aligned_column(int width, int length, wchar_t mark) {
    int column = 0;
    // A line of 20 in a width of 80 starts at 30; in a width of 10 this gives -5, which the last
    // line raises to 0.
    if (mark == 3) column = (width - length) / 2;
    if (mark == 4) column = width - length;
    return std::max(0, column);
}

std::vector<TextRow> colored_rows(const std::wstring& text, int width, int height) {
    std::vector<TextRow> rows;
    size_t start = 0;
    while (start <= text.size() && int(rows.size()) < height) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        // Tested before the mark is removed, so a line holding nothing but a mark still yields an
        // empty row.
        if (line.empty()) {
            if (end >= text.size()) break;
            continue;
        }
        wchar_t mark = line[0];
        if (mark == 3 || mark == 4) line.erase(0, 1);
        int column = aligned_column(width, int(line.size()), mark);
        int room = std::max(0, width - column);
        if (int(line.size()) > room) line.resize(size_t(room));
        rows.push_back(TextRow{line, column});
        if (end >= text.size()) break;
    }
    return rows;
}

std::vector<TextRow> static_rows(const std::wstring& s, int width, int height) {
    std::vector<TextRow> rows;
    // Without a width no character would be consumed, and the rows would fill up with empty texts.
    if (width <= 0) return rows;
    const size_t l = s.size();
    size_t i = 0;
    wchar_t mark = 0;
    while (int(rows.size()) < height && i < l) {
        // The mark outlives a wrap, so every row up to the newline is aligned alike.
        if (s[i] == 3 || s[i] == 4) mark = s[i++];
        // Take words while they fit; a word longer than the width is cut.
        size_t p = i, lastFit = i;
        while (p < l && s[p] != L'\n') {
            size_t q = p;
            while (q < l && s[q] == L' ') ++q;
            while (q < l && s[q] != L' ' && s[q] != L'\n') ++q;
            // The blanks before a word count too: "one two three" in width 9 reaches 3, then 7,
            // then 13, so the row ends at 7.
            if (q - i > size_t(width)) break;
            p = q;
            lastFit = q;
        }
        size_t lineEnd = s.find(L'\n', i);
        if (lineEnd == std::wstring::npos) lineEnd = l;
        // When no word fitted, the line is either empty and gives an empty row, or starts with a
        // word that is cut at the width.
        size_t end = lastFit > i                       ? lastFit
                     : lineEnd - i <= size_t(width) ? lineEnd
                                                      : i + size_t(width);
        std::wstring line = s.substr(i, end - i);
        while (!line.empty() && line.back() == L' ') line.pop_back();
        rows.push_back(TextRow{line, aligned_column(width, int(line.size()), mark)});
        p = end;
        while (p < l && s[p] == L' ') ++p;
        // Takes a single newline, so a second one in a row produces an empty row on the next pass.
        if (p < l && s[p] == L'\n') {
            mark = 0;
            ++p;
        }
        i = p;
    }
    return rows;
}

}  // namespace tv
