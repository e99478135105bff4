#pragma once
// The manual's markup laid out into display lines: paragraphs ($P $Pn $p), bulleted items
// ($B $b), boxes ($N $n), preformatted blocks ($F $f), headings ($H $h), line breaks ($BR).
// Words fill lines of a given width, full lines are justified, frames and bullets are drawn
// with code page 437 characters. Each output line ends with a line feed.
// Free of the toolkit and readable as C++17.
#include <stdint.h>

#include <string>
#include <vector>

// What the layout met that a document's author should know about: a limit that cut
// something, or markup that does nothing. The output is the same with or without it.
struct LayoutReport {
    int warnings = 0;
    std::vector<std::string> messages;  // the first few, each with its input line number
    bool cut = false;                   // the output buffer was full
};

// Limits: what lies beyond them is cut, never written past a buffer.
constexpr int kLayoutLineMax = 1999;  // bytes of an input line
constexpr int kLayoutLineWords = 20;  // words of an input line
constexpr int kLayoutPending = 25;    // words waiting in the line being filled
constexpr int kLayoutBlocks = 10;     // open blocks
constexpr int kLayoutWordMax = 40;    // longer runs are cut into several words

// Lays out `length` bytes of `text` (references already expanded) for `width` columns into
// `out`, at most `capacity` bytes, whole lines only. `chapter` stands for "$(CHAPTER)".
// Returns the number of bytes written.
int32_t layout_document(const char* text, int32_t length, char* out, int32_t capacity, int width,
                        int chapter, LayoutReport* report = nullptr);
