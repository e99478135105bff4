// sys:: for the 16-bit programs: files through INT 21h, memory from a first-fit heap
// between the BSS and the stack of the program's own segment.
#include "platform/sysio.h"
#include "launcher/dos.h"
#include "launcher/heap.h"

extern "C" char __heap_start[], __heap_end[];

namespace dos {

void int21(Regs& r) {
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                   "=@ccc"(r.cf)
                 :
                 : "memory");
}

void write_out(const char* text, uint16_t n) {
    if (n == 0) return;  // a write of 0 bytes would truncate a redirected file
    Regs r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = n;
    r.dx = uint32_t(reinterpret_cast<uintptr_t>(text));
    int21(r);
}

void print(const char* text) {
    uint16_t n = 0;
    while (text[n]) ++n;
    write_out(text, n);
}

void print_decimal(uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[9 - n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    write_out(digits + 10 - n, uint16_t(n));
}

void print_hex4(uint16_t value) {
    char digits[4];
    for (int i = 0; i < 4; ++i) digits[i] = "0123456789ABCDEF"[(value >> (12 - 4 * i)) & 15];
    write_out(digits, 4);
}

}  // namespace dos

namespace {

using dos::Regs;

FirstFitHeap heap;
bool heap_ready = false;

constexpr uint32_t kChunk = 0x8000;  // one DOS read or write; well inside the segment
constexpr uint16_t kErrFunction = 1, kErrNotFound = 2, kErrPathNotFound = 3;

uint32_t near_offset(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)) & 0xFFFFu; }

int handle_or_fail(const Regs& r) { return r.cf ? -1 : int(r.ax & 0xFFFF); }

int open_mode(const char* name, uint8_t mode) {
    if (!name) return -1;
    Regs r;
    r.ax = 0x3D00u | mode;
    r.dx = near_offset(name);
    dos::int21(r);
    return handle_or_fail(r);
}

// DOS takes 16-bit counts; the shared modules ask for 32-bit ones.
template <uint8_t Function, class Ptr>
int32_t transfer(int handle, Ptr buf, uint32_t n) {
    if (handle < 0) return -1;
    uint32_t done = 0;
    while (done < n) {
        uint32_t part = n - done < kChunk ? n - done : kChunk;
        Regs r;
        r.ax = uint32_t(Function) << 8;
        r.bx = uint32_t(handle);
        r.cx = part;
        r.dx = near_offset(buf) + done;
        if (r.dx + part > 0x10000) return done ? int32_t(done) : -1;  // would wrap in the segment
        dos::int21(r);
        if (r.cf) return done ? int32_t(done) : -1;
        uint32_t got = r.ax & 0xFFFF;
        done += got;
        if (got < part) break;
    }
    return int32_t(done);
}

int32_t seek_raw(int handle, uint32_t offset, uint8_t whence) {
    Regs r;
    r.ax = 0x4200u | whence;
    r.bx = uint32_t(handle);
    r.cx = offset >> 16;
    r.dx = offset & 0xFFFF;
    dos::int21(r);
    if (r.cf) return -1;
    uint32_t pos = ((r.dx & 0xFFFF) << 16) | (r.ax & 0xFFFF);
    return pos > 0x7FFFFFFFu ? -1 : int32_t(pos);
}

int delete_file(const char* name) {
    Regs r;
    r.ax = 0x4100;
    r.dx = near_offset(name);
    dos::int21(r);
    return r.cf ? int(r.ax & 0xFFFF) : 0;
}

}  // namespace

namespace sys {

void* alloc(size_t bytes) {
    if (!heap_ready) {
        heap.init(__heap_start, uint32_t(__heap_end - __heap_start));
        heap_ready = true;
    }
    return heap.alloc(bytes);
}

void release(void* p) { heap.release(p); }

int open_read(const char* name) { return open_mode(name, 0); }
int open_update(const char* name) { return open_mode(name, 2); }

int create(const char* name) {
    if (!name) return -1;
    Regs r;
    r.ax = 0x3C00;
    r.cx = 0;  // normal attributes
    r.dx = near_offset(name);
    dos::int21(r);
    return handle_or_fail(r);
}

int32_t read(int handle, void* buf, uint32_t n) { return transfer<0x3F>(handle, buf, n); }
int32_t write(int handle, const void* buf, uint32_t n) { return transfer<0x40>(handle, buf, n); }

int32_t seek(int handle, int32_t offset, int whence) {
    if (handle < 0 || whence < 0 || whence > 2) return -1;
    // DOS would take a position before the start; the callers expect a refusal. So work
    // out the target first and seek to it from the start.
    int32_t base = 0;
    int32_t here = -1;
    if (whence != 0) {
        here = seek_raw(handle, 0, 1);
        if (here < 0) return -1;
        base = here;
        if (whence == 2) {
            base = seek_raw(handle, 0, 2);
            if (base < 0 || seek_raw(handle, uint32_t(here), 0) < 0) return -1;
        }
    }
    int64_t target = int64_t(base) + offset;
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    return seek_raw(handle, uint32_t(target), 0);
}

int flush(int handle) {
    if (handle < 0) return -1;
    Regs r;
    r.ax = 0x6800;
    r.bx = uint32_t(handle);
    dos::int21(r);
    // DOS before 3.3 lacks the commit call; its buffers go out at close.
    if (r.cf && (r.ax & 0xFFFF) != kErrFunction) return -1;
    return 0;
}

int close(int handle) {
    if (handle < 0) return -1;
    Regs r;
    r.ax = 0x3E00;
    r.bx = uint32_t(handle);
    dos::int21(r);
    return r.cf ? -1 : 0;
}

int rename_over(const char* from, const char* to) {
    if (!from || !to) return -1;
    // DOS refuses to rename onto an existing name: the old file goes first, which is the
    // best DOS can do (between the two calls neither name holds the new contents' name).
    int gone = delete_file(to);
    if (gone != 0 && gone != kErrNotFound) return -1;
    Regs r;
    r.ax = 0x5600;
    r.dx = near_offset(from);
    r.di = near_offset(to);  // ES:DI, and ES is DS here
    dos::int21(r);
    return r.cf ? -1 : 0;
}

int remove(const char* name) {
    if (!name) return -1;
    return delete_file(name) == 0 ? 0 : -1;
}

int file_kind(const char* name) {
    if (!name) return 0;
    Regs r;
    r.ax = 0x4300;
    r.dx = near_offset(name);
    dos::int21(r);
    if (r.cf) {
        uint16_t e = uint16_t(r.ax);
        return e == kErrNotFound || e == kErrPathNotFound ? 0 : 2;
    }
    return (r.cx & 0x18) ? 2 : 1;  // directory or volume label
}

void local_time_text(char out[25]) {
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    Regs date, time, again;
    // Read the date again after the time: at midnight the two may belong to different days.
    for (int tries = 0; tries < 2; ++tries) {
        date = Regs();
        date.ax = 0x2A00;
        dos::int21(date);
        time = Regs();
        time.ax = 0x2C00;
        dos::int21(time);
        again = Regs();
        again.ax = 0x2A00;
        dos::int21(again);
        if ((again.dx & 0xFFFF) == (date.dx & 0xFFFF)) break;
    }
    unsigned wday = (date.ax & 0xFF) % 7;
    unsigned month = ((date.dx >> 8) & 0xFF);
    if (month < 1 || month > 12) month = 1;
    unsigned day = date.dx & 0xFF, year = date.cx & 0xFFFF;
    unsigned hour = (time.cx >> 8) & 0xFF, minute = time.cx & 0xFF, second = (time.dx >> 8) & 0xFF;
    auto two = [](char* p, unsigned v, char pad) {
        v %= 100;
        p[0] = v >= 10 ? char('0' + v / 10) : pad;
        p[1] = char('0' + v % 10);
    };
    for (int i = 0; i < 3; ++i) {
        out[i] = days[3 * wday + i];
        out[4 + i] = months[3 * (month - 1) + i];
    }
    out[3] = out[7] = out[10] = out[19] = ' ';
    two(out + 8, day, ' ');
    two(out + 11, hour, '0');
    out[13] = ':';
    two(out + 14, minute, '0');
    out[16] = ':';
    two(out + 17, second, '0');
    for (int i = 3; i >= 0; --i) {
        out[20 + i] = char('0' + year % 10);
        year /= 10;
    }
    out[24] = 0;
}

}  // namespace sys
