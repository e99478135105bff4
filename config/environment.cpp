#include "config/environment.h"

#include "platform/sysio.h"

namespace {

constexpr char kTempFile[] = "$env$.tmp";
// Longest piece read as one line; a longer line continues as the next one.
constexpr int32_t kLineMax = 1023;
constexpr int32_t kIoBuffer = 512;

// Keeps characters above 127 positive even where char is signed: Reader can then use -1 for the
// end, and the tests for <= 32 don't take such letters for blanks.
inline unsigned byte(char c) { return static_cast<unsigned char>(c); }

// Buffered bytes of an open file.
struct Reader {
    int fd;
    char* buf;
    int32_t pos = 0;
    int32_t end = 0;
    bool failed = false;

    // A read error is remembered and looks like the end of the file to next and peek; only
    // `failed` tells the two apart.
    int fill() {
        if (pos < end) return 1;
        if (failed) return 0;
        int32_t n = sys::read(fd, buf, kIoBuffer);
        if (n < 0) failed = true;
        pos = 0;
        end = n > 0 ? n : 0;
        return end > 0;
    }
    int next() { return fill() ? byte(buf[pos++]) : -1; }
    int peek() { return fill() ? byte(buf[pos]) : -1; }
};

// None stands for a line cut off by the end of the file or by kLineMax.
enum class LineEnd { None, LF, CRLF };

struct Line {
    char* chars;  // kLineMax + 1 bytes
    int32_t length;
    LineEnd end;
};

// Reads up to the next line end; CR LF and LF both end a line, a lone CR is a character.
// False at the end of the file when nothing was read.
bool read_line(Reader& r, Line& line) {
    line.length = 0;
    line.end = LineEnd::None;
    for (;;) {
        int c = r.next();
        if (c < 0) return line.length > 0;
        if (c == '\n') {
            line.end = LineEnd::LF;
            return true;
        }
        // Peeking leaves the character after a lone CR unread, so it is handled as usual in the
        // next round.
        if (c == '\r' && r.peek() == '\n') {
            r.next();
            line.end = LineEnd::CRLF;
            return true;
        }
        line.chars[line.length++] = char(c);
        // The piece goes back with LineEnd::None, so a kept long line is written without breaks:
        // 2502 characters and LF are read as 1023, 1023, and 456 with the LF.
        if (line.length == kLineMax) return true;
    }
}

struct Writer {
    int fd;
    char* buf;
    int32_t used = 0;
    bool failed = false;
    bool atLineStart = true;

    // After a failure the buffer is still emptied, so put can go on without overrunning it; save
    // looks at `failed` once, at the end.
    void drain() {
        if (used && !failed && sys::write(fd, buf, uint32_t(used)) != used) failed = true;
        used = 0;
    }
    void put(const char* s, int32_t n) {
        if (n > 0) atLineStart = false;
        for (int32_t i = 0; i < n; ++i) {
            if (used == kIoBuffer) drain();
            buf[used++] = s[i];
        }
    }
    void put(const char* s) { put(s, text::length(s)); }
    void put(const String& s) { put(s.text(), s.length()); }
    void end(LineEnd e) {
        if (e == LineEnd::CRLF) put("\r\n", 2);
        else if (e == LineEnd::LF) put("\n", 1);
        else return;
        atLineStart = true;
    }
};

bool same_key(const String& key, const char* k, int32_t n) {
    if (key.length() != n) return false;
    const char* t = key.text();
    for (int32_t i = 0; i < n; ++i)
        if (t[i] != k[i]) return false;
    return true;
}

// The order of the bytes plays no part: "dup" gives 100 + 117 + 112 = 329, and 329 % 32 is bucket
// 9, the same as for "pud".
int bucket_of_bytes(const char* k, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += byte(k[i]);
    return int(sum % uint32_t(Environment::kBuckets));
}

}  // namespace

EnvLine parse_env_line(const char* line, int32_t length) {
    EnvLine r{false, line, 0, String()};
    // The line ends at a comment, and at a NUL byte should the file hold one.
    int32_t n = 0;
    while (n < length && line[n] && line[n] != ';') ++n;
    int32_t i = 0;
    while (i < n && byte(line[i]) <= 32) ++i;
    if (i == n) return r;
    // The key stops at the first blank or '='; anything between it and the '=' is skipped, so "a b
    // = c" has the key "a".
    int32_t keyStart = i;
    while (i < n && byte(line[i]) > 32 && line[i] != '=') ++i;
    int32_t keyEnd = i;
    while (i < n && line[i] != '=') ++i;
    if (i == n) return r;
    ++i;
    while (i < n && byte(line[i]) <= 32) ++i;
    int32_t valueEnd = n;
    while (valueEnd > i && byte(line[valueEnd - 1]) <= 32) --valueEnd;
    bool quoted = false;
    if (valueEnd > i && line[i] == '"') {
        ++i;
        quoted = true;
    }
    // Each quote is taken off by itself, so one at either end is enough. For a value that is a
    // single quote, i has already reached valueEnd and the same character is not removed twice.
    if (valueEnd > i && line[valueEnd - 1] == '"') {
        --valueEnd;
        quoted = true;
    }
    r.entry = true;
    // Points into the caller's buffer, so the key must be used or copied before the next line is
    // read there.
    r.key = line + keyStart;
    r.keyLength = keyEnd - keyStart;
    r.value = String(line + i, valueEnd - i);
    r.value.trimUnescape(quoted ? "" : " \t");
    return r;
}

// ---- Envar ----

Envar::Envar(const String& k, const String& v)
    : key(k), value(v), next(this), prev(this), owner(nullptr), flags(0) {}

Envar::~Envar() {
    if (owner) owner->remove(this);
}

// Being noexcept, it may return null, and new then skips the constructor and yields null; set and
// lookup rely on this when they test the result.
void* Envar::operator new(size_t n) noexcept { return sys::alloc(n); }
void Envar::operator delete(void* p) { sys::release(p); }

// ---- Environment ----

Environment::Environment() {
    for (int i = 0; i < kBuckets; ++i) buckets_[i] = nullptr;
}

Environment::~Environment() { clear(); }

int Environment::bucketOf(const String& key) { return bucket_of_bytes(key.text(), key.length()); }

Envar* Environment::find(const String& key) const {
    Envar* h = buckets_[bucketOf(key)];
    if (!h) return nullptr;
    Envar* e = h;
    do {
        if (e->key.equals(key)) return e;
        e = e->next;
    } while (e != h);
    return nullptr;
}

void Environment::insert(Envar* e) {
    if (!e) return;
    if (e->owner) e->owner->remove(e);
    // Looked up after the removal above, which may have changed this very head when the entry was
    // already in this table. The bucket comes from the present key, so inserting again also
    // refiles a renamed entry.
    Envar*& h = buckets_[bucketOf(e->key)];
    if (!h) {
        h = e;
        e->next = e->prev = e;
    } else {
        Envar* tail = h->prev;
        e->prev = tail;
        e->next = h;
        tail->next = e;
        h->prev = e;
    }
    e->owner = this;
}

void Environment::remove(Envar* e) {
    if (!e || e->owner != this) return;
    // Find the head by identity rather than by the key's bucket: the key is a public field
    // and may have been changed since the entry was inserted.
    for (int i = 0; i < kBuckets; ++i)
        if (buckets_[i] == e) buckets_[i] = e->next == e ? nullptr : e->next;
    // The head had to be moved first, as that step still needs e->next.
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->next = e->prev = e;
    e->owner = nullptr;
}

void Environment::set(const String& key, const String& value) {
    if (Envar* e = find(key)) {
        e->value.assign(value);
        return;
    }
    if (Envar* e = new Envar(key, value)) insert(e);
}

String& Environment::lookup(const String& key) {
    Envar* e = find(key);
    if (!e) {
        e = new Envar(key, String(""));
        if (!e) {
            spare_ = String();
            return spare_;
        }
        insert(e);
    }
    return e->value;
}

// The destructor takes the entry out of its table, which moves the head on; that is what ends the
// inner loop.
void Environment::clear() {
    for (int i = 0; i < kBuckets; ++i)
        while (buckets_[i]) delete buckets_[i];
}

void Environment::swap(Environment& other) {
    for (int i = 0; i < kBuckets; ++i) {
        Envar* mine = buckets_[i];
        buckets_[i] = other.buckets_[i];
        other.buckets_[i] = mine;
    }
    Environment* tables[2] = {this, &other};
    for (Environment* table : tables)
        for (int i = 0; i < kBuckets; ++i)
            if (Envar* h = table->buckets_[i]) {
                Envar* e = h;
                do {
                    e->owner = table;
                    e = e->next;
                } while (e != h);
            }
}

int Environment::load(const char* fileName, const char* /*filter*/) {
    int fd = sys::open_read(fileName);
    if (fd < 0) return 1;
    char* mem = static_cast<char*>(sys::alloc(kLineMax + 1 + kIoBuffer));
    if (mem) {
        Reader reader{fd, mem + kLineMax + 1};
        Line line{mem, 0, LineEnd::None};
        while (read_line(reader, line)) {
            EnvLine parsed = parse_env_line(line.chars, line.length);
            if (!parsed.entry) continue;
            String key(parsed.key, parsed.keyLength);
            if (key.isNull()) continue;  // no memory for it
            set(key, parsed.value);
        }
        sys::release(mem);
    }
    sys::close(fd);
    return 0;
}

namespace {

// The line end of the file's first line; LF when it has none.
LineEnd first_line_end(Reader& r) {
    int previous = -1;
    for (int c; (c = r.next()) >= 0; previous = c)
        if (c == '\n') return previous == '\r' ? LineEnd::CRLF : LineEnd::LF;
    return LineEnd::LF;
}

// The temporary file beside `target` (in its directory), so that the rename stays in one
// directory; false when the name does not fit.
bool temp_beside(const char* target, char* out, size_t size) {
    size_t dir = 0;
    for (size_t i = 0; target[i]; ++i)
        if (target[i] == '/' || target[i] == '\\' || target[i] == ':') dir = i + 1;
    const size_t tail = sizeof kTempFile;
    if (dir + tail > size) return false;
    for (size_t i = 0; i < dir; ++i) out[i] = target[i];
    for (size_t i = 0; i < tail; ++i) out[dir + i] = kTempFile[i];
    return true;
}

}  // namespace

int Environment::save(const char* fileName, const char* targetName, const char* when) {
    if (!targetName) targetName = fileName;
    char tempName[300];
    if (!temp_beside(targetName, tempName, sizeof tempName)) return 2;
    int src = sys::open_read(fileName);
    if (src < 0) return 1;
    // One save at a time per directory (the callers take turns), so what stands under the
    // name is a killed save's, or something planted: it goes, and the file is made anew
    // (never through a link).
    sys::remove(tempName);
    int tmp = sys::create(tempName);
    if (tmp < 0) {
        sys::close(src);
        return 2;
    }
    char* mem = static_cast<char*>(sys::alloc(kLineMax + 1 + 2 * kIoBuffer));
    if (!mem) {
        sys::close(tmp);
        sys::remove(tempName);
        sys::close(src);
        return 2;
    }
    Reader reader{src, mem + kLineMax + 1};
    Writer out{tmp, mem + kLineMax + 1 + kIoBuffer};
    Line line{mem, 0, LineEnd::None};

    LineEnd eol = first_line_end(reader);
    if (sys::seek(src, 0, 0) != 0) reader.failed = true;
    reader.pos = reader.end = 0;

    while (!reader.failed && read_line(reader, line)) {
        EnvLine parsed = parse_env_line(line.chars, line.length);
        if (!parsed.entry) {
            // Kept lines go out byte for byte, with their own line end.
            out.put(line.chars, line.length);
            out.end(line.end);
            continue;
        }
        out.put(parsed.key, parsed.keyLength);
        out.put(" = ", 3);
        if (Envar* e = find(String(parsed.key, parsed.keyLength))) {
            if (!same_key(e->key, parsed.key, parsed.keyLength)) e = nullptr;
            if (e) {
                out.put(e->value);
                e->flags |= Envar::kWritten;
            }
        }
        out.end(eol);
    }

    // Every entry's mark is cleared, even when the file is not going to be replaced, so
    // that the next save does not skip it.
    bool header = false;
    for (int b = 0; b < kBuckets; ++b) {
        Envar* h = buckets_[b];
        if (!h) continue;
        Envar* e = h;
        do {
            if (e->flags & Envar::kWritten) {
                e->flags &= ~Envar::kWritten;
            } else if (e->value.length() > 0) {
                if (!header) {
                    char stamp[25] = {};
                    if (when) {
                        for (int i = 0; i < 24 && when[i]; ++i) stamp[i] = when[i];
                    } else {
                        sys::local_time_text(stamp);
                    }
                    stamp[24] = 0;
                    if (!out.atLineStart) out.end(eol);
                    out.end(eol);
                    out.end(eol);
                    out.put("; =====[ ");
                    out.put(stamp);
                    out.put(" ]=====");
                    out.end(eol);
                    header = true;
                }
                out.put(e->key);
                out.put(" = ", 3);
                out.put(e->value);
                out.end(eol);
            }
            e = e->next;
        } while (e != h);
    }

    out.drain();
    bool readFailed = reader.failed;
    bool writeFailed = out.failed || sys::flush(tmp) != 0;
    if (sys::close(tmp) != 0) writeFailed = true;
    sys::close(src);
    sys::release(mem);
    // Never put a partial file in place of the target.
    if (readFailed || writeFailed) {
        sys::remove(tempName);
        return readFailed ? 1 : 2;
    }
    if (sys::rename_over(tempName, targetName) != 0) return 3;
    return 0;
}
