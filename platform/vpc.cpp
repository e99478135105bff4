/*
 * Plays a small PC in memory: a flat block of bytes with the interrupt table at address 0, a DOS
 * memory allocator, port devices and a handful of BIOS and DOS interrupts. simulate_interrupt
 * looks at the table entry first and then passes the registers to a handler, which changes them in
 * place, in several cases according to the chosen host profile. The functions share the single
 * Machine behind machine(), so a setting made by one caller is seen by the next until reset().
 * Choosing a profile rewrites the interrupt table.
 */
#include "platform/vpc.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/bios_disk.h"
#include "platform/bytes.h"

namespace vpc {

namespace {

// A DOS memory block, measured in paragraphs of 16 bytes: segment 0x2000 starts at linear address
// 0x20000.
struct Block {
    uint16_t segment;
    uint16_t paragraphs;
};

// `host` is an index into kProfiles and equally a HostId. The pointers in `ports` are not owned,
// so a device has to be detached before it is destroyed.
struct Machine {
    std::vector<uint8_t> memory = std::vector<uint8_t>(kMemorySize);
    std::map<uint16_t, Block> blocks;  // by selector
    uint16_t next_selector = 0x00A7;
    std::vector<PortDevice*> ports;
    int host = 0;
    std::vector<std::string> lock_log;
    uint16_t lock_error = 0;
    uint8_t boot_drive = 3;
    FontSink font_sink;
};

// Constructed on the first call, so it is ready even for the static initializer at the end of the
// file.
Machine& machine() {
    static Machine m;
    return m;
}

// ---- host profiles ----

enum HostId { kDos, kWin3, kWin3Enh, kWin9x, kNt, kDesqview, kOs2, kOs2Dos, kE6 };

// The order must follow HostId, because set_host_profile stores the position found here as the
// host: "win9x" is entry 3, which is kWin9x.
const std::vector<HostProfile> kProfiles = {
    {"dos", "plain DOS 6.22"},
    {"win3", "Windows 3.0 in real or standard mode"},
    {"win3enh", "Windows 3.x in enhanced mode"},
    {"win9x", "Windows 95/98 DOS box (MS-DOS 7)"},
    {"nt", "Windows NT DOS box"},
    {"desqview", "DESQview or TopView"},
    {"os2", "OS/2 2.x DOS session"},
    {"os2dos", "OS/2 reporting a DOS version below 10"},
    {"e6", "a host with the INT E6h interface"},
};

constexpr uint32_t kE6Vector = 0xF000E6E6;  // F000:E6E6, inside the BIOS segment

// A table entry is four bytes, so vector 0x21 lies at address 0x84. The value holds the segment in
// its high half and the offset in its low half.
void write_vector(uint8_t n, uint32_t value) {
    bytes::store32(&machine().memory[n * 4u], value);
}

void install_vectors() {
    Machine& m = machine();
    // Clears all 256 entries, which also drops the E6h vector when the profile changes away from
    // kE6. Memory above the table is kept.
    std::memset(m.memory.data(), 0, 1024);
    // Vectors the BIOS and DOS provide on any PC.
    write_vector(0x10, 0xC0000100);
    write_vector(0x13, 0xF000E3FE);
    write_vector(0x15, 0xF000F859);
    write_vector(0x21, 0x00C01234);
    write_vector(0x2F, 0x00C01240);
    if (m.host == kE6) write_vector(0xE6, kE6Vector);
}

// Answers only the few functions listed; any other returns with carry set and AX = 1. The exact AX
// values are tested before the general AH one.
void int21(RealModeRegs& r) {
    Machine& m = machine();
    const int host = m.host;
    if (r.ax() == 0x3305) {
        // Drives count from 1 here, so the default 3 is C:.
        r.set_dl(m.boot_drive);
        return;
    }
    if (r.ax() == 0x3306) {
        // BL is the major and BH the minor number: 0x1606 reads as 6 and 0x16, which is 22.
        switch (host) {
            case kNt: r.set_bx(0x3205); break;
            case kWin9x: r.set_bx(0x0A07); break;  // 7.10
            case kOs2: r.set_bx(0x1E14); break;    // 20.30
            case kOs2Dos: r.set_bx(0x0005); break;
            default: r.set_bx(0x1606); break;      // 6.22
        }
        r.set_ax(0x3306 & 0xFF00);
        r.set_carry(false);
        return;
    }
    if (r.ah() == 0x30) {
        switch (host) {
            case kNt: r.set_ax(0x0005); break;
            case kWin9x: r.set_ax(0x0A07); break;
            case kOs2: r.set_ax(0x1E14); break;
            default: r.set_ax(0x1606); break;
        }
        return;
    }
    if (r.ax() == 0x440D && (r.cx() == 0x084B || r.cx() == 0x086B)) {
        // Physical volume locks exist from MS-DOS 7 on.
        if (host != kWin9x) {
            r.set_ax(0x0001);
            r.set_carry(true);
            return;
        }
        char line[32];
        std::snprintf(line, sizeof line, "%s %02x", r.cx() == 0x084B ? "lock" : "unlock",
                      r.bl());
        // The attempt is logged before the error is applied, so a refused lock appears in the log
        // too. The error set by set_volume_lock_error affects locks only; an unlock still
        // succeeds.
        m.lock_log.push_back(line);
        if (m.lock_error && r.cx() == 0x084B) {
            r.set_ax(m.lock_error);
            r.set_carry(true);
        } else {
            r.set_carry(false);
        }
        return;
    }
    r.set_ax(0x0001);  // invalid function
    r.set_carry(true);
}

// Each call is a test for one kind of host, which answers by changing a register. Under the others
// the registers stay as they came in, so a caller recognises absence by finding its own value
// again.
void int2f(RealModeRegs& r) {
    const int host = machine().host;
    switch (r.ax()) {
        case 0x4680:
            if (host == kWin3) r.set_ax(0);
            break;
        case 0x1683:
            if (host == kWin3Enh || host == kWin9x) r.set_bx(1);
            break;
        case 0x4A33:
            if (host == kWin9x) r.set_ax(0);
            break;
        case 0x4010:
            if (host == kOs2 || host == kOs2Dos) r.set_ax(0);
            break;
        default:
            break;
    }
}

void int15(RealModeRegs& r) {
    if (r.ax() == 0x1022 && machine().host == kDesqview) r.set_bx(0x0200);
}

void intE6(RealModeRegs& r) {
    if (machine().host == kE6 && r.ax() == 0x4010) {
        r.set_ax(0xAA55);
        r.set_bx(0x0205);  // version 2.05
    }
}

void int10(RealModeRegs& r) {
    if (r.ax() != 0x1110) return;
    Machine& m = machine();
    int height = r.bh(), count = r.cx(), first = r.dx();
    // Real-mode addressing: segment x 16 + offset, so ES:BP = C000:0100 gives 0xC0100.
    uint32_t address = uint32_t(r.es) * 16 + r.bp();
    // One byte per row of a glyph: 256 characters of height 16 take 4096 bytes.
    uint32_t bytes = uint32_t(height) * uint32_t(count);
    const uint8_t* glyphs = linear(address, bytes);
    // A table reaching past the end of memory gives null from linear() and is dropped without a
    // call. The sink gets a pointer into the machine's memory, not a copy.
    if (glyphs && m.font_sink) m.font_sink(height, first, count, glyphs);
}

}  // namespace

// ---- memory ----

uint8_t* linear(uint32_t address, uint32_t bytes) {
    // Subtracting instead of adding address and bytes avoids a 32-bit wrap that could let a huge
    // length through. Zero bytes exactly at the end are accepted.
    if (address > kMemorySize || bytes > kMemorySize - address) return nullptr;
    return machine().memory.data() + address;
}

bool dpmi_allocate_dos(uint16_t paragraphs, uint16_t* segment, uint16_t* selector,
                       uint16_t* largest) {
    Machine& m = machine();
    std::vector<Block> used;
    for (auto& [sel, b] : m.blocks) used.push_back(b);
    // The map is ordered by selector, while the search for gaps needs the blocks by address.
    std::sort(used.begin(), used.end(),
              [](const Block& a, const Block& b) { return a.segment < b.segment; });
    // First fit: cursor is the end of the block before, and gap_fits measures from there to the
    // next block. It stays at the start of the accepted gap, which becomes the segment.
    uint32_t cursor = kFirstFreeSegment, best = 0;
    auto gap_fits = [&](uint32_t end) -> bool {
        uint32_t gap = end > cursor ? end - cursor : 0;
        best = std::max(best, gap);
        // A request for 0 paragraphs never fits, so it always fails and reports the largest gap,
        // which serves as a query.
        return paragraphs > 0 && gap >= paragraphs;
    };
    bool found = false;
    for (const Block& b : used) {
        if (gap_fits(b.segment)) {
            found = true;
            break;
        }
        cursor = uint32_t(b.segment) + b.paragraphs;
    }
    // The space after the last block, or all of it when there are no blocks.
    if (!found) found = gap_fits(kEndSegment);
    if (!found) {
        if (largest) *largest = uint16_t(std::min<uint32_t>(best, 0xFFFF));
        return false;
    }
    // Selectors are reused after the counter wraps; never hand out one still in use.
    uint16_t sel;
    do {
        sel = m.next_selector;
        // Steps of 8 keep the low three bits set. After 0xFFFF the sum wraps to 0x0007, which is
        // below the start value and is put back to 0x00A7.
        m.next_selector = uint16_t(m.next_selector + 8);
        if (m.next_selector < 0x00A7) m.next_selector = 0x00A7;
    } while (m.blocks.count(sel));
    m.blocks[sel] = Block{uint16_t(cursor), paragraphs};
    // Filled with a nonzero pattern, so a caller that counts on zeroed memory shows itself.
    std::memset(m.memory.data() + cursor * 16, 0xCD, size_t(paragraphs) * 16);  // stale data
    *segment = uint16_t(cursor);
    *selector = sel;
    return true;
}

// Only the record goes; the bytes stay as they are. False for an unknown selector or a second
// free.
bool dpmi_free_dos(uint16_t selector) { return machine().blocks.erase(selector) == 1; }

uint8_t* selector_base(uint16_t selector) {
    Machine& m = machine();
    auto it = m.blocks.find(selector);
    if (it == m.blocks.end()) return nullptr;
    return m.memory.data() + uint32_t(it->second.segment) * 16;
}

// The total of the free space, not the largest gap: with it split in pieces, an allocation smaller
// than this number can still fail.
uint32_t free_paragraphs() {
    uint32_t used = 0;
    for (auto& [sel, b] : machine().blocks) used += b.paragraphs;
    return uint32_t(kEndSegment - kFirstFreeSegment) - used;
}

int allocated_blocks() { return int(machine().blocks.size()); }

// ---- interrupts ----

uint32_t interrupt_vector(uint8_t n) {
    return bytes::load32(&machine().memory[n * 4u]);
}

void simulate_interrupt(uint8_t vector, RealModeRegs& r) {
    // The table decides whether a handler runs, so E6h does nothing unless the profile installed
    // its vector. The registers then come back unchanged.
    if (interrupt_vector(vector) == 0) return;  // nothing installed: IRET at 0000:0000
    switch (vector) {
        case 0x10: int10(r); break;
        case 0x13: bios_int13(r); break;
        case 0x15: int15(r); break;
        case 0x21: int21(r); break;
        case 0x2F: int2f(r); break;
        case 0xE6: intE6(r); break;
        default: break;
    }
}

// ---- ports ----

void attach_port_device(PortDevice* device) { machine().ports.push_back(device); }

void detach_port_device(PortDevice* device) {
    auto& p = machine().ports;
    // remove() only moves the kept entries forward and erase() cuts the rest, so a device attached
    // twice is gone entirely.
    p.erase(std::remove(p.begin(), p.end(), device), p.end());
}

// The first attached device that claims the port wins, so the order of attaching matters when
// ranges overlap.
static PortDevice* device_for(uint16_t port) {
    for (PortDevice* d : machine().ports)
        if (d->claims(port)) return d;
    return nullptr;
}

uint8_t port_in8(uint16_t port) {
    PortDevice* d = device_for(port);
    // An unclaimed port reads as all ones, and writes to it are dropped.
    return d ? d->in8(port) : 0xFF;
}

uint16_t port_in16(uint16_t port) {
    PortDevice* d = device_for(port);
    return d ? d->in16(port) : 0xFFFF;
}

void port_out8(uint16_t port, uint8_t value) {
    if (PortDevice* d = device_for(port)) d->out8(port, value);
}

// ---- host ----

const std::vector<HostProfile>& host_profiles() { return kProfiles; }

// Blocks, ports and settings survive the change; only the host and the interrupt table differ. An
// unknown name changes nothing.
bool set_host_profile(const std::string& name) {
    for (size_t i = 0; i < kProfiles.size(); ++i) {
        if (name == kProfiles[i].name) {
            machine().host = int(i);
            install_vectors();
            return true;
        }
    }
    return false;
}

const char* host_profile_name() { return kProfiles[size_t(machine().host)].name; }

const std::vector<std::string>& volume_lock_log() { return machine().lock_log; }
void clear_volume_lock_log() { machine().lock_log.clear(); }
void set_volume_lock_error(uint16_t dos_error) { machine().lock_error = dos_error; }
void set_boot_drive(uint8_t drive) { machine().boot_drive = drive; }

void set_font_sink(FontSink sink) { machine().font_sink = std::move(sink); }

void reset() {
    Machine& m = machine();
    m.blocks.clear();
    m.next_selector = 0x00A7;
    m.ports.clear();
    // The host has to be set before install_vectors below, which reads it to decide on the E6h
    // entry.
    m.host = kDos;
    m.lock_log.clear();
    m.lock_error = 0;
    m.boot_drive = 3;
    m.font_sink = nullptr;
    // Clears the interrupt table along with the rest, so the vectors are written only afterwards.
    std::fill(m.memory.begin(), m.memory.end(), 0);
    install_vectors();
    bios_disks_reset();
}

namespace {
// The IVT exists before anything runs.
struct VectorsAtStart {
    // Without this the table would be all zeros until the first reset or profile change, and
    // simulate_interrupt would ignore every call.
    VectorsAtStart() { install_vectors(); }
} vectors_at_start;
}  // namespace

}  // namespace vpc
