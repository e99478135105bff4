#include "dosemu.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// 1 MiB plus 64 KiB, because the highest real-mode address, FFFF:FFFF, is linear 0x10FFEF.
constexpr uint32_t kMemory = 0x110000;
constexpr uint16_t kErrFunction = 1, kErrNotFound = 2, kErrPath = 3, kErrAccess = 5,
                   kErrHandle = 6, kErrSeek = 0x19;

// Zero-padded to at least `digits`; a wider value is not cut, so 0x12345 with 4 digits gives
// "12345".
std::string hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

}  // namespace

// A null uc_ marks an emulator that could not be created; load() and run() test it and refuse to
// work.
DosEmu::DosEmu(std::string host_dir) : dir_(std::move(host_dir)) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) {
        uc_ = nullptr;
        return;
    }
    uc_mem_map(uc_, 0, kMemory, UC_PROT_ALL);
}

// The program may exit with handles still open, so their host descriptors are closed here.
DosEmu::~DosEmu() {
    for (auto& f : files_) ::close(f.second);
    if (uc_) uc_close(uc_);
}

// v starts at 0 because reading a 16-bit register fills only the low half of it.
uint32_t DosEmu::reg(int r) const {
    uint32_t v = 0;
    uc_reg_read(uc_, r, &v);
    return v;
}

void DosEmu::set_reg(int r, uint32_t v) { uc_reg_write(uc_, r, &v); }

// Carry is bit 0 of EFLAGS. The emulator calls the hook instead of going through the vector table,
// so no saved flags lie on the stack: what is set here is what the program tests after its INT.
void DosEmu::set_carry(bool on) {
    uint32_t fl = reg(UC_X86_REG_EFLAGS);
    set_reg(UC_X86_REG_EFLAGS, on ? (fl | 1u) : (fl & ~1u));
}

void DosEmu::fail(uint16_t dos_error) {
    set_reg(UC_X86_REG_AX, dos_error);
    set_carry(true);
}

void DosEmu::ok_ax(uint16_t ax) {
    set_reg(UC_X86_REG_AX, ax);
    set_carry(false);
}

// Returns false without an emulator or when the image doesn't fit: 0xFF00 bytes is one 64 KiB
// segment less the 0x100 bytes of the PSP.
bool DosEmu::load(const std::vector<uint8_t>& com, uint16_t psp, uint16_t memory_top) {
    if (!uc_ || com.size() > 0xFF00) return false;
    psp_ = psp;
    uint32_t base = uint32_t(psp) * 16;
    std::vector<uint8_t> head(0x100, 0);
    head[0] = 0xCD;  // INT 20h at PSP:0000, where a plain RET lands
    head[1] = 0x20;
    // The segment is stored low byte first: 0xA000 becomes 00 A0.
    head[2] = uint8_t(memory_top);
    head[3] = uint8_t(memory_top >> 8);
    // An empty command tail: length 0, then the carriage return that ends it.
    head[0x80] = 0;
    head[0x81] = 0x0D;
    uc_mem_write(uc_, base, head.data(), head.size());
    uc_mem_write(uc_, base + 0x100, com.data(), com.size());
    // DOS starts a .COM program with all four segment registers at the PSP, which is why its code
    // begins at offset 0x100.
    for (int r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) set_reg(r, psp);
    set_reg(UC_X86_REG_ESP, 0xFFFE);  // the word there is 0: RET goes to INT 20h
    set_reg(UC_X86_REG_EIP, 0x100);
    return true;
}

void DosEmu::write_memory(uint32_t linear, const std::vector<uint8_t>& bytes) {
    if (uc_) uc_mem_write(uc_, linear, bytes.data(), bytes.size());
}

// Without an emulator the result is n zero bytes.
std::vector<uint8_t> DosEmu::memory(uint32_t linear, size_t n) const {
    std::vector<uint8_t> out(n);
    if (uc_) uc_mem_read(uc_, linear, out.data(), n);
    return out;
}

// uc_emu_stop() only asks the CPU to halt and the calling handler keeps running, so callers return
// right after this. A later call replaces the reason given by an earlier one.
void DosEmu::stop(Stop how, std::string why) {
    result_.stop = how;
    result_.problem = std::move(why);
    uc_emu_stop(uc_);
}

void DosEmu::on_interrupt(uc_struct* uc, uint32_t number, void* self) {
    auto* emu = static_cast<DosEmu*>(self);
    (void)uc;
    std::string at = hex(emu->reg(UC_X86_REG_CS), 4) + ":" + hex(emu->reg(UC_X86_REG_IP), 4);
    if (emu->vectors_written_ && number >= 0x20)
        return emu->stop(Stop::Fault, "INT " + hex(number, 2) + "h after the vector table was written, at " + at);
    if (number == 0x21) return emu->int21();
    if (number == 0x13) return emu->int13();
    if (number == 0x10 && emu->into_image_) return emu->int10();
    if (number == 0x20) {
        emu->result_.status = 0;
        return emu->stop(Stop::Exit);
    }
    std::string where = hex(emu->reg(UC_X86_REG_CS), 4) + ":" + hex(emu->reg(UC_X86_REG_IP), 4);
    if (number < 0x20)
        return emu->stop(Stop::Fault, "CPU exception " + std::to_string(number) + " at " + where);
    emu->stop(Stop::Unsupported, "INT " + hex(number, 2) + "h at " + where);
}

// Called for each read and write of the program. The order matters: its own segment passes at
// once, then vector writes are noted, then the reach of the segment registers is tested, and only
// then the allowed areas.
void DosEmu::on_access(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self) {
    (void)uc;
    (void)value;
    auto* emu = static_cast<DosEmu*>(self);
    uint32_t own = uint32_t(emu->psp_) * 16;
    if (address >= own && address + uint64_t(size) <= own + 0x10000ull) return;
    // The vector table is 256 entries of 4 bytes. The flag is set before the allowed areas are
    // looked at, so a permitted write counts too.
    if (type == UC_MEM_WRITE && address < 0x400) emu->vectors_written_ = true;
    // Outside the program's segment: some segment register must reach it with an offset
    // of at most 0xFFFF, or a real CPU would have raised #GP (or #SS).
    static const int segs[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES,
                               UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS};
    bool reachable = false;
    for (int r : segs) {
        // The hook gets only a linear address, not the segment register used, so one register that
        // reaches the whole access is enough. With DS=7000h the window is 0x70000-0x7FFFF: a word
        // at 0x7FFFE fits, one at 0x7FFFF does not.
        uint64_t base = uint64_t(emu->reg(r) & 0xFFFF) * 16;
        if (address >= base && address + uint64_t(size) <= base + 0x10000ull) reachable = true;
    }
    if (!reachable) {
        emu->stop(Stop::Fault, std::string(type == UC_MEM_WRITE ? "write" : "read") + " at " +
                                   hex(uint32_t(address), 5) + ": offset above 0xFFFF in every segment, at " +
                                   hex(emu->reg(UC_X86_REG_CS), 4) + ":" + hex(emu->reg(UC_X86_REG_IP), 4));
        return;
    }
    // The access must lie wholly inside one range; one that straddles two adjoining ranges counts
    // as stray.
    for (auto& a : emu->allowed_)
        if (address >= a.first && address + uint64_t(size) <= a.second) return;
    // A stray access doesn't stop the run. Only the first 16 are kept, so a loop over foreign
    // memory can't swell the list.
    if (emu->result_.stray.size() < 16)
        emu->result_.stray.push_back((type == UC_MEM_WRITE ? "write " : "read ") + hex(uint32_t(address), 5));
}

// Offsets wrap at 64 KiB within the segment, as on the CPU. The limit of 128 characters also ends
// the loop when the terminating zero is missing.
std::string DosEmu::asciiz(uint16_t seg, uint16_t off) const {
    std::string s;
    for (uint32_t i = 0; i < 128; ++i) {
        uint8_t c = 0;
        uc_mem_read(uc_, uint32_t(seg) * 16 + uint16_t(off + i), &c, 1);
        if (!c) break;
        s.push_back(char(c));
    }
    return s;
}

// Strips a drive and one leading backslash, then looks the rest up in the folder: with drive A
// current, "A:\SETUP.INI" finds a host file "setup.ini". The result is the full host path in the
// spelling the folder uses.
std::string DosEmu::host_path(const std::string& dos_name, uint16_t* error, bool must_exist) const {
    std::string name = dos_name;
    if (name.size() >= 2 && name[1] == ':') {
        // Only the name's letter is raised to upper case, so current_drive has to be an upper-case
        // letter itself.
        if (std::toupper(static_cast<unsigned char>(name[0])) != current_drive) {
            *error = kErrPath;
            return {};
        }
        name = name.substr(2);
    }
    if (!name.empty() && name[0] == '\\') name = name.substr(1);
    // One flat folder: no subdirectories, and nothing that could leave it.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("\\/") != std::string::npos) {
        *error = kErrPath;
        return {};
    }
    // Wildcards are not expanded; such a name counts as a file that isn't there.
    if (name.find_first_of("*?") != std::string::npos) {
        *error = kErrNotFound;
        return {};
    }
    // If several host names differ only in case, the last one listed wins.
    if (DIR* d = ::opendir(dir_.c_str())) {
        std::string found;
        while (dirent* e = ::readdir(d))
            if (::strcasecmp(e->d_name, name.c_str()) == 0) found = e->d_name;
        ::closedir(d);
        if (!found.empty()) return dir_ + "/" + found;
    }
    if (must_exist) {
        *error = kErrNotFound;
        return {};
    }
    // A name that doesn't exist yet gets a lower-case spelling, so creating "NEW.TXT" makes
    // "new.txt".
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return dir_ + "/" + name;
}

// AH selects the function. Those that can fail answer through ok_ax() or fail(), which set AX and
// carry together; an AH without a case stops the run as unsupported.
void DosEmu::int21() {
    uint32_t ax = reg(UC_X86_REG_AX);
    uint8_t ah = uint8_t(ax >> 8), al = uint8_t(ax);
    uint16_t bx = uint16_t(reg(UC_X86_REG_BX)), cx = uint16_t(reg(UC_X86_REG_CX)),
             dx = uint16_t(reg(UC_X86_REG_DX));
    uint16_t ds = uint16_t(reg(UC_X86_REG_DS));
    // Host descriptor behind a DOS handle, or -1 when the handle isn't open. The standard handles
    // 0 to 4 are not in the map, so functions that accept them test for them first.
    auto file = [&](uint16_t h) -> int {
        auto it = files_.find(h);
        return it == files_.end() ? -1 : it->second;
    };
    uint16_t err = 0;
    switch (ah) {
        case 0x02:
            result_.console.push_back(char(uint8_t(dx)));
            return;
        case 0x09: {
            // The bound ends the output even if no '$' is found in the segment.
            for (uint16_t i = 0; i < 0xFFFF; ++i) {
                uint8_t c = 0;
                uc_mem_read(uc_, uint32_t(ds) * 16 + uint16_t(dx + i), &c, 1);
                if (c == '$') break;
                result_.console.push_back(char(c));
            }
            return;
        }
        case 0x08:
        case 0x07:
            // Counts every key handed out, including the Enter given once the script is used up.
            // Only AL changes.
            ++result_.keys_read;
            set_reg(UC_X86_REG_AX, (ax & 0xFF00) | uint8_t(next_key_ < keys.size() ? keys[next_key_++] : '\r'));
            return;
        case 0x19:
            set_reg(UC_X86_REG_AX, (ax & 0xFF00) | uint32_t(current_drive - 'A'));
            return;
        case 0x2A:  // Tuesday, 1 March 2022
            // AL is the weekday counted from Sunday = 0, CX the year, DH the month and DL the day.
            set_reg(UC_X86_REG_AX, (ax & 0xFF00) | 2);
            set_reg(UC_X86_REG_CX, 2022);
            set_reg(UC_X86_REG_DX, (3 << 8) | 1);
            return;
        case 0x2C:  // 09:05:07.00
            // CH and CL hold hour and minute, DH and DL seconds and hundredths.
            set_reg(UC_X86_REG_CX, (9 << 8) | 5);
            set_reg(UC_X86_REG_DX, 7 << 8);
            return;
        case 0x30:
            // AL is the major version and AH the minor one. The answer stays 5.0 with old_dos set,
            // which affects only function 68h.
            set_reg(UC_X86_REG_AX, 0x0005);  // DOS 5.0
            return;
        case 0x3C:
        case 0x3D: {
            // Noted before the name is resolved, so attempts that fail are listed as well.
            if (ah == 0x3D) result_.opened.push_back(asciiz(ds, dx));
            std::string path = host_path(asciiz(ds, dx), &err, ah == 0x3D);
            if (path.empty()) return fail(err);
            // The low two bits of AL choose the access mode; the sharing bits above them are
            // ignored.
            int flags = ah == 0x3C ? O_RDWR | O_CREAT | O_TRUNC
                                   : ((al & 3) == 0 ? O_RDONLY : (al & 3) == 1 ? O_WRONLY : O_RDWR);
            int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
            struct stat st;
            // POSIX lets a directory be opened for reading, DOS does not: anything but a regular
            // file is turned into access denied.
            if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                ::close(fd);
                fd = -1;
                errno = EACCES;
            }
            if (fd < 0) return fail(errno == ENOENT ? kErrNotFound : kErrAccess);
            // DOS reserves handles 0 to 4 for the standard devices. The lowest free number from 5
            // up is given out, so a closed handle is used again.
            int h = 5;
            while (files_.count(h)) ++h;
            files_[h] = fd;
            return ok_ax(uint16_t(h));
        }
        case 0x3E: {
            int fd = file(bx);
            if (fd < 0) return fail(kErrHandle);
            ::close(fd);
            files_.erase(bx);
            return ok_ax(0);
        }
        case 0x3F: {
            if (bx == 0) return ok_ax(0);  // no keyboard input scripted
            int fd = file(bx);
            if (fd < 0) return fail(kErrHandle);
            std::vector<uint8_t> buf(cx);
            ssize_t n = ::read(fd, buf.data(), cx);
            if (n < 0) return fail(kErrAccess);
            // AX may be less than CX near the end of the file, and 0 means the end. The copy is
            // made by the host and doesn't pass through on_access(), so the buffer's place is not
            // checked.
            uc_mem_write(uc_, uint32_t(ds) * 16 + dx, buf.data(), size_t(n));
            return ok_ax(uint16_t(n));
        }
        case 0x40: {
            std::vector<uint8_t> buf(cx);
            uc_mem_read(uc_, uint32_t(ds) * 16 + dx, buf.data(), cx);
            // Standard output and standard error share one string, which keeps their order.
            if (bx == 1 || bx == 2) {
                result_.console.append(buf.begin(), buf.end());
                return ok_ax(cx);
            }
            int fd = file(bx);
            if (fd < 0) return fail(kErrHandle);
            if (cx == 0) {  // DOS truncates (or extends) the file at the position
                off_t at = ::lseek(fd, 0, SEEK_CUR);
                if (at < 0 || ::ftruncate(fd, at) != 0) return fail(kErrAccess);
                return ok_ax(0);
            }
            ssize_t n = ::write(fd, buf.data(), cx);
            if (n < 0) return fail(kErrAccess);
            return ok_ax(uint16_t(n));
        }
        case 0x41: {
            std::string path = host_path(asciiz(ds, dx), &err, true);
            if (path.empty()) return fail(err);
            if (::unlink(path.c_str()) != 0) return fail(kErrAccess);
            return ok_ax(0);
        }
        case 0x42: {
            int fd = file(bx);
            if (fd < 0) return fail(kErrHandle);
            if (al > 2) return fail(kErrFunction);
            uint32_t raw = (uint32_t(cx) << 16) | dx;
            // From the start the offset is unsigned, otherwise signed: CX:DX = FFFF:FFFB with AL=2
            // means 5 bytes before the end. A position before the start makes lseek() fail,
            // reported as a seek error.
            off_t offset = al == 0 ? off_t(raw) : off_t(int32_t(raw));
            off_t at = ::lseek(fd, offset, al == 0 ? SEEK_SET : al == 1 ? SEEK_CUR : SEEK_END);
            if (at < 0) return fail(kErrSeek);
            // The new position is returned in DX:AX: 0x12345 gives DX=1 and AX=2345h.
            set_reg(UC_X86_REG_DX, uint32_t(at >> 16) & 0xFFFF);
            return ok_ax(uint16_t(at));
        }
        case 0x43: {
            std::string path = host_path(asciiz(ds, dx), &err, true);
            if (path.empty()) return fail(err);
            // Setting attributes succeeds without changing anything, provided the file exists.
            if (al == 1) return ok_ax(0);
            struct stat st;
            if (::stat(path.c_str(), &st) != 0) return fail(kErrNotFound);
            // 10h is the directory attribute, 20h the archive attribute.
            set_reg(UC_X86_REG_CX, S_ISDIR(st.st_mode) ? 0x10 : 0x20);
            return ok_ax(uint16_t(ax));
        }
        case 0x4C:
            result_.status = al;
            return stop(Stop::Exit);
        case 0x56: {
            std::string from = host_path(asciiz(ds, dx), &err, true);
            if (from.empty()) return fail(err);
            uint16_t es = uint16_t(reg(UC_X86_REG_ES)), di = uint16_t(reg(UC_X86_REG_DI));
            std::string to_name = asciiz(es, di);
            uint16_t e2 = 0;
            // POSIX rename() would silently replace an existing target, so the new name is looked
            // up first. Not finding it is the good case here; the second lookup then builds the
            // path and reports names that can't be used.
            if (!host_path(to_name, &e2, true).empty()) return fail(kErrAccess);  // DOS won't replace
            std::string to = host_path(to_name, &e2, false);
            if (to.empty()) return fail(e2);
            if (::rename(from.c_str(), to.c_str()) != 0) return fail(kErrAccess);
            return ok_ax(0);
        }
        case 0x68: {
            if (old_dos) return fail(kErrFunction);
            int fd = file(bx);
            if (fd < 0) return fail(kErrHandle);
            ::fsync(fd);
            return ok_ax(0);
        }
        default:
            stop(Stop::Unsupported, "INT 21h AH=" + hex(ah, 2) + "h");
    }
}

// INT 13h: reset, geometry, and reads by CHS from the disk images; other drives fail
// with 01h.
void DosEmu::int13() {
    uint32_t ax = reg(UC_X86_REG_AX), cx = reg(UC_X86_REG_CX), dx = reg(UC_X86_REG_DX);
    uint8_t ah = uint8_t(ax >> 8), count = uint8_t(ax);
    auto status = [&](uint8_t code) {
        set_reg(UC_X86_REG_AX, (uint32_t(code) << 8) | (code ? 0 : count));
        set_carry(code != 0);
    };
    auto it = disks_.find(uint8_t(dx));
    if (ah == 0x00) return status(it == disks_.end() ? 0x01 : 0);
    if (ah == 0x41 && into_image_) {  // no extended services
        set_reg(UC_X86_REG_AX, 0x0100);
        return set_carry(true);
    }
    if (ah == 0x08 && it != disks_.end()) {  // geometry: cylinders as far as the image reaches
        const Disk& d = it->second;
        std::error_code ec;
        const uint64_t bytes = std::filesystem::file_size(d.path, ec);
        const uint64_t cyls = ec ? 0 : bytes / 512 / uint64_t(d.heads * d.sectors);
        if (cyls == 0) return status(0x01);
        const uint32_t last = uint32_t(std::min<uint64_t>(cyls, 1024) - 1);
        set_reg(UC_X86_REG_CX, ((last & 0xFF) << 8) | ((last >> 2) & 0xC0) | uint32_t(d.sectors));
        set_reg(UC_X86_REG_DX, (uint32_t(d.heads - 1) << 8) | uint32_t(disks_.size()));
        set_reg(UC_X86_REG_AX, 0);
        return set_carry(false);
    }
    if (ah != 0x02) return stop(Stop::Unsupported, "INT 13h AH=" + hex(ah, 2) + "h");
    if (it == disks_.end()) return status(0x01);
    const Disk& d = it->second;
    uint32_t cyl = ((cx >> 8) & 0xFF) | ((cx & 0xC0) << 2), sec = cx & 0x3F, head = (dx >> 8) & 0xFF;
    if (sec == 0 || int(sec) > d.sectors || int(head) >= d.heads || count == 0) return status(0x04);
    uint64_t lba = (uint64_t(cyl) * uint64_t(d.heads) + head) * uint64_t(d.sectors) + sec - 1;
    std::vector<uint8_t> buf(size_t(count) * 512);
    int fd = ::open(d.path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? -1 : ::pread(fd, buf.data(), buf.size(), off_t(lba * 512));
    if (fd >= 0) ::close(fd);
    if (n != ssize_t(buf.size())) return status(0x04);  // sector not found
    uint32_t es = reg(UC_X86_REG_ES) & 0xFFFF, bx = reg(UC_X86_REG_BX) & 0xFFFF;
    uc_mem_write(uc_, es * 16 + bx, buf.data(), buf.size());
    status(0);
}

// INT 10h for the image: the teletype output is kept, every other function ignored.
void DosEmu::int10() {
    const uint32_t ax = reg(UC_X86_REG_AX);
    if ((ax >> 8) == 0x0E) result_.screen += char(ax & 0xFF);
}

void DosEmu::on_code(uc_struct* uc, uint64_t address, uint32_t size, void* self) {
    (void)uc;
    (void)address;
    (void)size;
    ++static_cast<DosEmu*>(self)->result_.instructions;
}

void DosEmu::on_target(uc_struct* uc, uint64_t address, uint32_t size, void* self) {
    (void)uc;
    (void)address;
    (void)size;
    auto* emu = static_cast<DosEmu*>(self);
    const uint32_t cs = emu->reg(UC_X86_REG_CS), ip = emu->reg(UC_X86_REG_EIP) & 0xFFFF;
    if (emu->into_image_ ? cs == 0 && ip == 0x7C00 : cs == 0x2000 && ip == 0x0800) emu->stop(Stop::Target);
}

DosEmu::Result DosEmu::run(uint64_t timeout_us) {
    result_ = Result();
    vectors_written_ = false;
    next_key_ = 0;
    if (!uc_ || !psp_) {
        result_.problem = "no program loaded";
        return result_;
    }
    uc_hook intr, access;
    uc_hook_add(uc_, &intr, UC_HOOK_INTR, reinterpret_cast<void*>(&DosEmu::on_interrupt), this, 1, 0);
    uc_hook_add(uc_, &access, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                reinterpret_cast<void*>(&DosEmu::on_access), this, 1, 0);
    uc_hook code = 0, target = 0;
    if (count_instructions)
        uc_hook_add(uc_, &code, UC_HOOK_CODE, reinterpret_cast<void*>(&DosEmu::on_code), this, 1, 0);
    if (into_image_)
        uc_hook_add(uc_, &target, UC_HOOK_CODE, reinterpret_cast<void*>(&DosEmu::on_target), this, 0x7C00, 0x7C00);
    else if (stop_at_target_)
        uc_hook_add(uc_, &target, UC_HOOK_CODE, reinterpret_cast<void*>(&DosEmu::on_target), this, 0x20800,
                    0x20800);
    uint32_t start = uint32_t(psp_) * 16 + 0x100;
    uc_err e = uc_emu_start(uc_, start, 0xFFFFFFFFu, timeout_us, 0);
    if (e != UC_ERR_OK) {
        result_.stop = Stop::Fault;
        result_.problem = std::string("emulator: ") + uc_strerror(e) + " at " +
                          hex(reg(UC_X86_REG_CS), 4) + ":" + hex(reg(UC_X86_REG_IP), 4);
    } else if (result_.stop == Stop::Timeout && result_.problem.empty()) {
        result_.problem = "still running at " + hex(reg(UC_X86_REG_CS), 4) + ":" + hex(reg(UC_X86_REG_IP), 4);
    }
    result_.cs = uint16_t(reg(UC_X86_REG_CS));
    result_.ip = uint16_t(reg(UC_X86_REG_EIP));
    result_.ss = uint16_t(reg(UC_X86_REG_SS));
    result_.sp = uint16_t(reg(UC_X86_REG_ESP));
    result_.dx = uint16_t(reg(UC_X86_REG_DX));
    result_.si = uint16_t(reg(UC_X86_REG_SI));
    result_.eflags = reg(UC_X86_REG_EFLAGS);
    uc_hook_del(uc_, intr);
    uc_hook_del(uc_, access);
    if (code) uc_hook_del(uc_, code);
    if (target) uc_hook_del(uc_, target);
    return result_;
}
