/*
 * Builds the chapter index from an archive's members and turns the current member into display
 * lines. prepare has to run first: it opens the archive and collects rows from members that carry
 * a heading. After set_current_document names a member, load_document finds and extracts it, and
 * lay_out expands its references, lays out the markup and splits the result into lines. Without a
 * usable archive the index is empty and load_document gives one blank line.
 */
#include "docs/manual.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive.h"
#include "config/catalog.h"
#include "docs/expression.h"

namespace docs {

// Members may be damaged; a size that the archive cannot hold is refused by the reader.
bool Manual::extract_current(std::vector<char>& data, int32_t size, int32_t spare) {
    if (size <= 0) return false;
    // The spare bytes stay zero behind the member's data, so prepare can pass the buffer to
    // add_row, whose strstr needs a terminator.
    data.assign(size_t(size) + size_t(spare), 0);
    return archive_extract(archive_, data.data(), size) == 0;
}

void Manual::add_row(const char* name, const char* text) {
    const char* open = std::strstr(text, "$H");
    const char* close = std::strstr(text, "$h");
    // A member without a heading, or whose first "$h" comes before its first "$H", gets no row.
    if (!open || !close || close <= open) return;
    if (std::strncmp(name, "license", 7) == 0) return;  // the agreement is not a chapter
    const char* start = open + 2;
    // At most 58 bytes after "$H" are looked at; blanks at both ends are then trimmed, so "$H
    // Setup $h" gives "Setup".
    const char* end = std::min(close, open + 60);
    while (start < end && static_cast<unsigned char>(*start) <= 0x20) ++start;
    while (end > start && static_cast<unsigned char>(end[-1]) <= 0x20) --end;
    IndexRow row{};
    const size_t n = std::min(size_t(end - start), sizeof row.title - 1);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(start[i]);
        row.title[i] = c < 0x20 ? ' ' : char(c);  // a line break inside the title
    }
    std::snprintf(row.member, sizeof row.member, "%s", name);
    rows_.push_back(row);
}

namespace {

void split_lines(const char* text, int32_t length, std::vector<std::string>& lines) {
    int32_t start = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] != '\n') continue;
        std::string l(text + start, size_t(i - start));
        // The carriage return becomes a blank, so "a\r\nb" gives "a " and "b".
        if (!l.empty() && l.back() == '\r') l.back() = ' ';
        lines.push_back(std::move(l));
        start = i + 1;
    }
    if (start < length) lines.emplace_back(text + start, size_t(length - start));
}

}  // namespace

Manual::~Manual() {
    if (archive_) archive_close(archive_);
}

void Manual::prepare(const char* fileName) {
    if (prepared_) return;
    // Set before the open, so a failed attempt is not repeated and rows are not added twice.
    prepared_ = true;
    archive_ = archive_open(fileName);
    if (!archive_) return;
    if (archive_load(archive_) != 0) {
        archive_close(archive_);
        // Null tells load_document and the destructor that there is no archive.
        archive_ = nullptr;
        return;
    }
    for (int32_t i = 0; i < archive_->header[1]; ++i) {
        const int32_t size = archive_entry_at(archive_, i);
        if (size <= 0) continue;
        std::vector<char> data;
        // A member that fails to extract is skipped, and the others still get their rows.
        if (!extract_current(data, size, 1)) continue;
        char name[16];
        std::memcpy(name, archive_->current.name, 16);
        name[15] = 0;
        add_row(name, data.data());
    }
}

const IndexRow* Manual::index_row(int row) const {
    return row >= 0 && row < index_count() ? &rows_[size_t(row)] : nullptr;
}

void Manual::set_current_document(const char* member) {
    std::snprintf(current_, sizeof current_, "%s", member ? member : "");
}

std::string Manual::index_title(int row) const {
    const IndexRow* r = index_row(row);
    if (!r) return std::string();
    std::string t = r->title;
    char number[16];
    std::snprintf(number, sizeof number, "%2d", row + 1);
    // The search goes on behind the inserted number. The third row turns "Part $(CHAPTER)" into
    // "Part  3", as the number is padded to two columns.
    for (size_t at = t.find("$(CHAPTER)"); at != std::string::npos; at = t.find("$(CHAPTER)", at + std::strlen(number)))
        t.replace(at, 10, number);
    return t;
}

DocumentText lay_out(config::Catalogues& texts, const char* text, int32_t length, int width, int chapterNumber) {
    DocumentText doc;
    char number[16];
    std::snprintf(number, sizeof number, "%d", chapterNumber);
    // The documents' variables are the catalogue's texts (and set some of their own).
    Environment& variables = texts.messages;
    // Set before the expansion, which reads it; the table is the catalogue's own, so the value
    // stays there until the next call replaces it.
    variables.set(String("CHAPTER"), String(number));
    const String expanded = expand_references(String(text, length), variables);
    // Twice the size holds any ordinary document; short ones with headings and boxes at a
    // wide window need more, so the buffer grows rather than cutting them.
    int64_t capacity = std::max<int64_t>(2 * int64_t(length), 4096);
    const int64_t limit = 64 << 20;
    for (;;) {
        std::unique_ptr<char[]> out(new (std::nothrow) char[size_t(capacity)]);
        if (!out) break;
        LayoutReport report;
        const int32_t n = layout_document(expanded.text(), expanded.length(), out.get(), int32_t(capacity),
                                          width, chapterNumber, &report);
        // A cut result is dropped and laid out again in a buffer twice as large. Starting from
        // 4096 bytes, the last try has 64 MiB, and its output is kept even if cut.
        if (!report.cut || capacity * 2 > limit) {
            split_lines(out.get(), n, doc.lines);
            doc.report = std::move(report);
            break;
        }
        capacity *= 2;
    }
    // Leading short lines: of a run of two or more, the first stays.
    size_t run = 0;
    while (run < doc.lines.size() && doc.lines[run].size() < 3) ++run;
    // A document opening with four empty lines above its heading keeps one of them; a single short
    // line is left alone.
    if (run >= 2) doc.lines.erase(doc.lines.begin() + 1, doc.lines.begin() + long(run));
    if (doc.lines.size() > size_t(kLineTable)) {
        // The notice comes on top of the limit, so a cut document has kLineTable + 1 lines.
        doc.lines.resize(size_t(kLineTable));
        doc.lines.push_back(std::string(" ") + message_text(texts, "Docs.cut").text());
    }
    return doc;
}

DocumentText Manual::load_document(int width) {
    std::vector<char> data;
    int32_t size = archive_ ? archive_find(archive_, current_) : -1;
    if (size <= 0 || !extract_current(data, size, 4)) {
        DocumentText blank;
        blank.lines.push_back(" ");
        return blank;
    }
    DocumentText doc = lay_out(texts_, data.data(), size, width, chapter_);
    // Also covers a failed buffer allocation in lay_out, so callers get at least one line.
    if (doc.lines.empty()) doc.lines.push_back(" ");
    return doc;
}

}  // namespace docs
