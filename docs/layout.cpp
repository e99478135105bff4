/*
 * Turns marked-up text into finished display lines in the caller's buffer. Each input line is
 * split into words; a word is either a command, which opens or closes a block or ends a line, or
 * text, which waits in pending_ until the display line is full or a command ends it. Waiting
 * words, open blocks, indent and width carry over from one input line to the next, so a paragraph
 * may span many. Output goes through emit, and once a piece does not fit, full_ stops the layout.
 */
#include "docs/layout.h"

#include <algorithm>
#include <cstring>

namespace {

// Each of these is one byte and one column, so byte counts serve as column counts throughout.
constexpr unsigned char kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;
constexpr unsigned char kDouble = 0xCD, kSide = 0xBA, kBullet = 0xFE;

// A heading is opened as kParagraph too, so $h and $p match each other's blocks. kNone, with no
// block open, matches none of them.
enum Kind { kParagraph = 0, kBullets = 1, kBox = 2, kPreformatted = 3, kNone = -1 };

constexpr int kLeftMargin = 1, kParagraphIndent = 2, kBulletIndent = 6, kBoxIndent = 2,
              kPreIndent = 4;
constexpr size_t kReportedMessages = 20;

// The text is copied because a word can outlive the input line it came from. It has no terminating
// null; length bounds it.
struct Word {
    int gap;
    int length;
    char text[kLayoutWordMax];
};

class Layout {
public:
    Layout(char* out, int32_t capacity, int width, int chapter, LayoutReport* report)
        : out_(out), capacity_(capacity), width_(width), chapter_(chapter), report_(report) {}

    void run(const char* text, int32_t length);
    int32_t written() const { return written_; }

private:
    int kind() const { return depth_ > 0 ? stack_[depth_ - 1] : kNone; }
    // A closing command takes back its own indent even when the block was of another kind, so "$Pn
    // $b" brings extra_ to -6; the floor keeps the indent at the margin.
    int indent() const { return kLeftMargin + std::max(0, extra_); }

    void warn(const std::string& what) {
        if (!report_) return;
        ++report_->warnings;
        if (report_->messages.size() < kReportedMessages)
            report_->messages.push_back("line " + std::to_string(line_) + ": " + what);
    }
    // Whole pieces only: what does not fit is not written, and the layout ends.
    void emit(const std::string& s) {
        // After the first piece that did not fit, shorter ones are dropped as well, so the output
        // has no hole in the middle.
        if (full_) return;
        if (int64_t(written_) + int64_t(s.size()) > int64_t(capacity_)) {
            full_ = true;
            if (report_) report_->cut = true;
            warn("the output is full; the rest of the document is cut");
            return;
        }
        std::memcpy(out_ + written_, s.data(), s.size());
        written_ += int32_t(s.size());
    }

    void line(const std::string& text);
    void command(const std::string& name, bool* restOfLine);
    bool open(int k);
    bool close(const char* name, int expected);
    void place(const char* word, int length);
    void justify();
    void endLine();
    void border(unsigned char left, unsigned char right);

    char* out_;
    int32_t capacity_;
    int32_t written_ = 0;
    bool full_ = false;

    // The column limit for words; an open box lowers it by kBoxIndent.
    int width_;
    int chapter_;
    LayoutReport* report_;
    int line_ = 0;

    int extra_ = 0;
    // True until the first display line of a $P or $B block is ended; it gives that line its extra
    // indent or its bullet.
    bool first_ = false;
    int stack_[kLayoutBlocks] = {};
    int depth_ = 0;
    Word pending_[kLayoutPending];
    int count_ = 0;
    // Columns taken by the waiting words with their gaps as placed; justify widens gaps without
    // updating it, since endLine then resets it.
    int used_ = 0;
};

void Layout::run(const char* text, int32_t length) {
    int32_t pos = 0;
    while (pos < length && !full_) {
        ++line_;
        const char* lf = static_cast<const char*>(std::memchr(text + pos, '\n', size_t(length - pos)));
        const int32_t end = lf ? int32_t(lf - text) : length;
        int32_t n = end - pos;
        // Only a line of no bytes counts as empty: with CR LF line ends a blank line still holds
        // the carriage return and does not end the document.
        if (n == 0) {
            // An empty line ends the document.
            for (int32_t i = end; i < length; ++i)
                if (static_cast<unsigned char>(text[i]) > 0x20) {
                    warn("an empty line ends the document; the lines after it are not shown");
                    break;
                }
            break;
        }
        if (n > kLayoutLineMax) {
            warn("the line is longer than " + std::to_string(kLayoutLineMax) + " bytes; the rest is cut");
            // Only n is shortened; end still marks the real line feed, so the cut part is skipped
            // and not read as a new line.
            n = kLayoutLineMax;
        }
        if (text[pos] != '#') this->line(std::string(text + pos, size_t(n)));
        pos = end + 1;
    }
    if (full_) return;
    if (count_ > 0) warn("the words at the end are not shown: no command ends their line");
    if (depth_ > 0) warn("a block is still open at the end");
}

void Layout::line(const std::string& raw) {
    std::string s = raw;
    const std::string number = std::to_string(chapter_);
    for (size_t at = s.find("$(CHAPTER)"); at != std::string::npos; at = s.find("$(CHAPTER)", at + number.size()))
        s.replace(at, 10, number);
    if (s.find("$(") != std::string::npos) warn("a reference was not expanded (an unbalanced \"$(\")");

    // Words: runs of bytes above 0x20, at most 40 bytes each.
    struct Span {
        size_t at;
        int length;
    };
    std::vector<Span> words;
    bool tooMany = false;
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) <= 0x20) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) > 0x20) ++j;
        // A run of 45 bytes becomes words of 40 and 5, which both count towards the limit. No
        // piece exceeds Word::text, which place relies on when it copies.
        for (size_t k = i; k < j; k += kLayoutWordMax) {
            if (words.size() == size_t(kLayoutLineWords)) {
                tooMany = true;
                break;
            }
            words.push_back({k, int(std::min<size_t>(kLayoutWordMax, j - k))});
        }
        i = j;
    }
    if (tooMany) warn("more than " + std::to_string(kLayoutLineWords) + " words on the line; the rest is cut");

    // In a preformatted block a line goes out with its spacing kept and no width check, unless its
    // first word starts with "$"; that is how $f is recognised.
    if (kind() == kPreformatted && (words.empty() || s[words[0].at] != '$')) {
        emit(std::string(size_t(indent()), ' ') + s + "\n");
        return;
    }
    for (const Span& w : words) {
        if (full_) return;
        const char* t = s.data() + w.at;
        // "$$" stands for a dollar sign: one "$" is dropped, so "$$5" is placed as "$5". A lone
        // "$" falls through to command with an empty name, which only warns.
        if (t[0] != '$' || (w.length > 1 && t[1] == '$')) {
            place(t[0] == '$' ? t + 1 : t, t[0] == '$' ? w.length - 1 : w.length);
        } else if (w.length > 1 && t[1] == '(') {
            place(t, w.length);  // what an unbalanced reference left: shown as it stands
        } else {
            bool rest = false;
            command(std::string(t + 1, size_t(w.length - 1)), &rest);
            if (rest) return;
        }
    }
}

// Callers change the indent only on true, so an ignored command leaves it alone.
bool Layout::open(int k) {
    if (depth_ == kLayoutBlocks) {
        warn("more than " + std::to_string(kLayoutBlocks) + " open blocks; the command is ignored");
        return false;
    }
    stack_[depth_++] = k;
    return true;
}

// A closing command closes the innermost block, whatever its kind.
bool Layout::close(const char* name, int expected) {
    if (depth_ == 0) {
        warn(std::string("$") + name + " closes no open block");
        return false;
    }
    if (kind() != expected) warn(std::string("$") + name + " closes a block of another kind");
    return true;
}

void Layout::command(const std::string& name, bool* restOfLine) {
    if (name == "P" || name == "Pn") {
        if (open(kParagraph)) first_ = name == "P";
    } else if (name == "p") {
        if (close("p", kParagraph)) {
            endLine();
            --depth_;
        }
    } else if (name == "B") {
        if (open(kBullets)) {
            extra_ += kBulletIndent;
            first_ = true;
        }
    } else if (name == "b") {
        if (close("b", kBullets)) {
            endLine();
            --depth_;
            extra_ -= kBulletIndent;
        }
    } else if (name == "N") {
        // Checked before endLine, so that an ignored command does not break the current line
        // either.
        if (depth_ == kLayoutBlocks) {
            open(kBox);  // warns
            return;
        }
        // The waiting words belong to the block outside and must go out before the box becomes the
        // current kind.
        endLine();
        open(kBox);
        extra_ += kBoxIndent;
        width_ -= kBoxIndent;
        border(kTopLeft, kTopRight);
    } else if (name == "n") {
        if (close("n", kBox)) {
            endLine();
            // Drawn before the indent and width are restored, so it lines up with the top border.
            border(kBottomLeft, kBottomRight);
            --depth_;
            width_ += kBoxIndent;
            extra_ -= kBoxIndent;
        }
    } else if (name == "F") {
        if (open(kPreformatted)) {
            extra_ += kPreIndent;
            first_ = false;
        }
    } else if (name == "f") {
        if (close("f", kPreformatted)) {
            --depth_;
            extra_ -= kPreIndent;
        }
    } else if (name == "H") {
        if (depth_ == kLayoutBlocks) {
            open(kParagraph);  // warns
            return;
        }
        endLine();
        open(kParagraph);
        emit("\n\n\n\n");
        first_ = false;
    } else if (name == "h") {
        if (close("h", kParagraph)) {
            endLine();
            --depth_;
            emit(std::string(size_t(kLeftMargin), ' ') +
                 std::string(size_t(std::max(0, width_ - kLeftMargin)), char(kDouble)) + "\n\n");
        }
    } else if (name == "BR") {
        endLine();
        emit("\n");
    } else if (name == "T" || name == "NEXT" || name == "PREV") {
        *restOfLine = true;
    } else {
        warn("unknown command $" + name);
    }
}

void Layout::place(const char* word, int length) {
    if (length <= 0) return;
    // The first word carries the line's indent as its gap. At width 72 a $P line of four-letter
    // words starts at 3 and holds 14 of them: 7 + 13 * 5 = 72, which still fits.
    int gap = count_ == 0 ? indent() + (first_ && kind() == kParagraph ? kParagraphIndent : 0) : 1;
    if (used_ + gap + length > width_) {
        // Only a line ended from here is justified; one ended by a command keeps single gaps. With
        // no word waiting both calls do nothing, and a word too wide for the line is placed
        // anyway.
        justify();
        endLine();
        gap = indent();
    } else if (count_ == kLayoutPending) {
        warn("more than " + std::to_string(kLayoutPending) + " words in one display line; it ends early");
        justify();
        endLine();
        gap = indent();
    }
    Word& w = pending_[count_++];
    w.gap = gap;
    w.length = length;
    std::memcpy(w.text, word, size_t(length));
    used_ += gap + length;
}

// The free columns go to the gaps between the words, evenly from left to right; the
// arithmetic is in single precision, as the layout has always been computed.
void Layout::justify() {
    const int gaps = count_ - 1;
    if (gaps <= 0) return;
    const float free = float(std::max(0, width_ - used_));
    const float share = free / float(gaps);
    float carry = 0;
    // Each gap is rounded and its error carried to the next. With 2 free columns over 5 gaps the
    // share is 0.4, and the gaps become 1, 2, 1, 2, 1. The first word's gap is the indent and
    // stays as it is.
    for (int i = 1; i < count_; ++i) {
        const float v = share + carry + 1.0f;
        const int t = int(v + 0.5f);
        carry = v - float(t);
        pending_[i].gap = t;
    }
}

void Layout::endLine() {
    if (count_ == 0) return;
    if (kind() == kPreformatted) {
        int others = 0;
        for (int i = 0; i < count_; ++i) others += (i > 0 ? pending_[i].gap : 0) + pending_[i].length;
        // Centres the words, without the first gap: "centred" at width 72 gets (1 + 72 - 7) / 2 =
        // 33 blanks.
        pending_[0].gap = std::max(0, (kLeftMargin + width_ - others) / 2);
    }
    std::string s;
    for (int i = 0; i < count_; ++i) {
        s.append(size_t(pending_[i].gap), ' ');
        s.append(pending_[i].text, size_t(pending_[i].length));
    }
    // The bullet or left side stands two columns before the first word: column 5 for a bullet at
    // indent 7, column 1 for a box at indent 3. On a narrower indent it is left out.
    const int lead = pending_[0].gap - 2;
    if (kind() == kBullets && first_ && lead >= 0) s[size_t(lead)] = char(kBullet);
    if (kind() == kBox) {
        if (lead >= 0) s[size_t(lead)] = char(kSide);
        // Inside a box at width 72, width_ is 70; padding to 71 columns puts the right side in
        // column 71, under the border's corner.
        if (int(s.size()) < width_ + 1) s.append(size_t(width_ + 1) - s.size(), ' ');
        s += char(kSide);
    }
    emit(s + "\n");
    count_ = 0;
    used_ = 0;
    first_ = false;
}

void Layout::border(unsigned char left, unsigned char right) {
    const int l = indent();
    std::string s(size_t(std::max(0, l - 2)), ' ');
    s += char(left);
    // In that same box l is 3: one blank, a corner, 69 bars and a corner make 72 columns.
    s.append(size_t(std::max(0, width_ - l + 2)), char(kDouble));  // columns l - 1 to W
    s += char(right);
    emit(s + "\n");
}

}  // namespace

// Returns 0 for missing or empty input or output. No terminating null is written, so the caller
// must use the returned count.
int32_t layout_document(const char* text, int32_t length, char* out, int32_t capacity, int width,
                        int chapter, LayoutReport* report) {
    if (!text || length <= 0 || !out || capacity <= 0) return 0;
    // A screen is never wider; the bound keeps a caller's mistake from growing lines without end.
    Layout layout(out, capacity, std::min(width, 4096), chapter, report);
    layout.run(text, length);
    return layout.written();
}
