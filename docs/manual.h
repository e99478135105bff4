#pragma once
// The manual as a whole: the archive "manual.arh" held in memory for the run (the
// session's), the index of its documents (titles between "$H" and "$h"), the current
// document and chapter, and one document loaded as display lines for a width. Free of the
// toolkit, readable as C++17.
#include <stdint.h>

#include <string>
#include <vector>

#include "config/catalog.h"
#include "docs/layout.h"

struct Archive;

namespace docs {

struct IndexRow {
    char title[59];   // at most 58 characters
    char member[16];  // the member's name in the archive
};

// A document laid out for a width: its display lines, and what the layout reported.
struct DocumentText {
    std::vector<std::string> lines;
    LayoutReport report;
};

constexpr int kLineTable = 500;  // lines shown; a longer document ends with a note

class Manual {
public:
    // The documents' variables are the texts of `texts` (they set some of their own).
    explicit Manual(config::Catalogues& texts) : texts_(texts) {}
    ~Manual();
    Manual(const Manual&) = delete;
    Manual& operator=(const Manual&) = delete;

    // Once: opens and loads the archive and builds the index; later calls do nothing.
    // Without the file the viewer stays without a manual.
    void prepare(const char* fileName);
    bool have() const { return archive_ != nullptr; }
    int index_count() const { return int(rows_.size()); }
    const IndexRow* index_row(int row) const;  // nullptr outside the index

    const char* current_document() const { return current_; }
    void set_current_document(const char* member);
    int current_chapter() const { return chapter_; }
    void set_current_chapter(int chapter) { chapter_ = chapter; }

    // Loads the current document for `width` columns: the chapter number goes into the
    // catalogue's "CHAPTER", references are expanded, the text is laid out and split into
    // lines. A missing document, or one that cannot be read, is one blank line.
    DocumentText load_document(int width);

    // The title of an index row as the index window lists it: "$(CHAPTER)" is the row's
    // chapter number in two columns.
    std::string index_title(int row) const;

    // The index row chosen last, where the index window opens again.
    int last_index_row() const { return lastRow_; }
    void set_last_index_row(int row) { lastRow_ = row; }

    // The catalogues of the manual's words and variables.
    const config::Catalogues& catalogues() const { return texts_; }

private:
    bool extract_current(std::vector<char>& data, int32_t size, int32_t spare);
    void add_row(const char* name, const char* text);
    ::Archive* archive_ = nullptr;
    bool prepared_ = false;
    std::vector<IndexRow> rows_;
    char current_[16] = "";
    int chapter_ = 1;
    int lastRow_ = 0;
    config::Catalogues& texts_;
};

// The layout of one raw document for tests and checks: expansion against the catalogue's
// texts (which get the chapter's number), then the layout, with a buffer that grows until
// the whole text fits.
DocumentText lay_out(config::Catalogues& texts, const char* text, int32_t length, int width, int chapter);

}  // namespace docs
