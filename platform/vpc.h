#pragma once
// The virtual PC: the small part of a DOS PC that the system's DOS-era modules talk to.
// Conventional memory with DOS block allocation, real-mode interrupts simulated on the
// DPMI register image, port I/O, and the host environment the probes see. Everything
// above this layer is written as it would be for a real PC.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/said.h"

namespace vpc {

// DPMI "simulate real-mode interrupt" register image (50 bytes).
#pragma pack(push, 1)
struct RealModeRegs {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;

    uint8_t ah() const { return uint8_t(eax >> 8); }
    uint8_t al() const { return uint8_t(eax); }
    uint16_t ax() const { return uint16_t(eax); }
    uint8_t bh() const { return uint8_t(ebx >> 8); }
    uint8_t bl() const { return uint8_t(ebx); }
    uint16_t bx() const { return uint16_t(ebx); }
    uint8_t ch() const { return uint8_t(ecx >> 8); }
    uint8_t cl() const { return uint8_t(ecx); }
    uint16_t cx() const { return uint16_t(ecx); }
    uint8_t dh() const { return uint8_t(edx >> 8); }
    uint8_t dl() const { return uint8_t(edx); }
    uint16_t dx() const { return uint16_t(edx); }
    uint16_t si() const { return uint16_t(esi); }
    uint16_t di() const { return uint16_t(edi); }
    uint16_t bp() const { return uint16_t(ebp); }
    void set_ah(uint8_t v) { eax = (eax & ~0xFF00u) | uint32_t(v) << 8; }
    void set_al(uint8_t v) { eax = (eax & ~0xFFu) | v; }
    void set_ax(uint16_t v) { eax = (eax & ~0xFFFFu) | v; }
    void set_bh(uint8_t v) { ebx = (ebx & ~0xFF00u) | uint32_t(v) << 8; }
    void set_bl(uint8_t v) { ebx = (ebx & ~0xFFu) | v; }
    void set_bx(uint16_t v) { ebx = (ebx & ~0xFFFFu) | v; }
    void set_ch(uint8_t v) { ecx = (ecx & ~0xFF00u) | uint32_t(v) << 8; }
    void set_cl(uint8_t v) { ecx = (ecx & ~0xFFu) | v; }
    void set_cx(uint16_t v) { ecx = (ecx & ~0xFFFFu) | v; }
    void set_dh(uint8_t v) { edx = (edx & ~0xFF00u) | uint32_t(v) << 8; }
    void set_dl(uint8_t v) { edx = (edx & ~0xFFu) | v; }
    void set_dx(uint16_t v) { edx = (edx & ~0xFFFFu) | v; }
    bool carry() const { return flags & 1; }
    void set_carry(bool on) { flags = uint16_t(on ? (flags | 1) : (flags & ~1)); }
};
#pragma pack(pop)
static_assert(sizeof(RealModeRegs) == 50, "DPMI register image is 50 bytes");

// ---- conventional memory --------------------------------------------------------------

constexpr uint32_t kMemorySize = 0x100000;      // 1 MiB address space
constexpr uint16_t kFirstFreeSegment = 0x1000;  // below: DOS, drivers and the program
constexpr uint16_t kEndSegment = 0xA000;        // 640 KiB

// Pointer to linear address `linear`, or nullptr when `linear + bytes` leaves the 1 MiB.
uint8_t* linear(uint32_t address, uint32_t bytes = 1);

// DPMI 0100h: allocate `paragraphs` of DOS memory. On failure returns false and
// sets *largest to the largest free block in paragraphs.
bool dpmi_allocate_dos(uint16_t paragraphs, uint16_t* segment, uint16_t* selector,
                       uint16_t* largest = nullptr);
// DPMI 0101h: free a block by its selector; false for an unknown selector.
bool dpmi_free_dos(uint16_t selector);
// Base address of a block by selector (nullptr for an unknown one).
uint8_t* selector_base(uint16_t selector);
// Paragraphs still free, and blocks currently allocated (tests check for leaks).
uint32_t free_paragraphs();
int allocated_blocks();

// ---- real-mode interrupts ---------------------------------------------------------------

// DPMI 0300h: simulate real-mode interrupt `vector` on `regs`. An interrupt nobody
// answers returns with the registers unchanged, as an IRET stub would.
void simulate_interrupt(uint8_t vector, RealModeRegs& regs);

// The interrupt vector table entry (segment << 16 | offset), read from 0000:0000.
uint32_t interrupt_vector(uint8_t vector);

// ---- port I/O -----------------------------------------------------------------------------

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual bool claims(uint16_t port) const = 0;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual uint16_t in16(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
};

// The machine does not own the device; detach it before it dies.
void attach_port_device(PortDevice* device);
void detach_port_device(PortDevice* device);
uint8_t port_in8(uint16_t port);    // 0xFF (floating bus) where no device answers
uint16_t port_in16(uint16_t port);  // 0xFFFF likewise
void port_out8(uint16_t port, uint8_t value);

// ---- host environment ---------------------------------------------------------------------

struct HostProfile {
    const char* name;
    const char* description;
};
// The profiles `--host` accepts; the first is the default (plain DOS).
const std::vector<HostProfile>& host_profiles();
// false for an unknown name (the current profile stays).
bool set_host_profile(const std::string& name);
const char* host_profile_name();

// Physical-volume locks seen by INT 21h AX=440Dh, oldest first, for tests:
// "lock 80" / "unlock 80".
const std::vector<std::string>& volume_lock_log();
void clear_volume_lock_log();
// Make the next locks fail with this DOS error (0: succeed).
void set_volume_lock_error(uint16_t dos_error);

// The drive DOS counts as the boot drive (INT 21h AX=3305h): 1 = A:, 2 = B:, 3 = C:.
void set_boot_drive(uint8_t drive);

// ---- video --------------------------------------------------------------------------------

// INT 10h AX=1110h hands a font to this sink (bytes per character, first character,
// count, glyph data). Without a sink the call is accepted and changes nothing.
using FontSink = std::function<void(int height, int first, int count, const uint8_t* glyphs)>;
void set_font_sink(FontSink sink);
// On a Linux virtual console the font really goes into the display, with a unicode map
// for the code page `codePage` ("437", "850"); the user's font and map are kept at the
// first change and put back at every exit (and by restore_console_font). Anywhere else
// the video call stays accepted and changes nothing. Call it again after a library that
// installs signal handlers of its own, so that the restore runs before them.
void install_console_font_sink(const std::string& codePage = "437");
void restore_console_font();

// ---- disks --------------------------------------------------------------------------------

// The file that holds a disk's bytes: an image, or the file behind a loop device. Every
// path that reaches the same bytes names the same device and inode.
struct BackingFile {
    uint64_t device = 0, inode = 0;
    std::string path;  // as the user or the kernel names it; empty when unknown
};

// A store of 512-byte sectors behind a BIOS drive.
class DiskBackend {
public:
    virtual ~DiskBackend() = default;
    virtual uint64_t sector_count() const = 0;
    virtual bool writable() const = 0;
    // One host call for the whole transfer; false on a host I/O error.
    virtual bool read(uint64_t lba, uint32_t count, void* buffer) = 0;
    virtual bool write(uint64_t lba, uint32_t count, const void* buffer) = 0;
    // The path or device the user named, for messages.
    virtual std::string label() const = 0;
    // ATA IDENTIFY DEVICE data (256 words) for the virtual controller; false when the
    // drive has none to give.
    virtual bool identify(uint16_t words[256]) const {
        (void)words;
        return false;
    }
    // Pushes written data to stable storage; false when the host reports a failure.
    virtual bool flush() { return true; }
    // Lets the host begin to write these sectors out now, without waiting for them, so
    // that a later flush has less left to do. Nothing is promised about when they arrive.
    virtual void start_writeback(uint64_t lba, uint32_t count) {
        (void)lba;
        (void)count;
    }
    // The file behind the disk; false when its bytes are no file's (a whole drive, memory).
    virtual bool backing_file(BackingFile* out) const {
        (void)out;
        return false;
    }
};

// An image file; opened read-write when possible, else read-only (writes then answer
// with the write-protect status). Returns nullptr and a reason when it cannot be used.
// `said`, where given, takes the reason in the form that can be shown in the user's language.
std::unique_ptr<DiskBackend> open_image(const std::string& path, bool create_missing,
                                        uint64_t create_sectors, std::string* error, Said* said = nullptr);

// The same, but never written: writes answer with the write-protect status.
std::unique_ptr<DiskBackend> open_image_read_only(const std::string& path, std::string* error,
                                                  Said* said = nullptr);

// A whole block device, opened exclusively. Refused (nullptr and a one-line reason naming
// the device) when it or one of its partitions is mounted, swapped on or held by another
// driver, when it is not a block device, without the rights, or with sectors other than
// 512 bytes. The identification is the drive's own where the kernel gives it.
// `look_only`: read-only and shared, so that a mounted disk can be looked at (nothing is
// written to it, so what holds it is not disturbed).
std::unique_ptr<DiskBackend> open_block_device(const std::string& path, bool read_only,
                                               std::string* error, bool look_only = false,
                                               Said* said = nullptr);

struct Geometry {
    uint32_t cylinders = 0, heads = 0, sectors = 0;
};

// The geometry a BIOS with LBA-assisted translation reports for a disk of `total` sectors
// (cylinders not yet capped at 1024).
Geometry lba_assisted_geometry(uint64_t total);

struct HardDiskOptions {
    Geometry geometry;       // all zero: LBA-assisted translation of the size
    bool extensions = true;  // INT 13h extensions (41h-48h) answer
};

// Attaches the next hard disk (80h, 81h, ...); returns its BIOS number, or 0 when all
// eight are taken.
uint8_t attach_hard_disk(std::unique_ptr<DiskBackend> disk, const HardDiskOptions& options = {});
// Attaches the diskette of drive A: with the geometry for its size.
bool attach_floppy(std::unique_ptr<DiskBackend> disk, const Geometry& geometry);
int hard_disk_count();
DiskBackend* hard_disk(int index);
Geometry hard_disk_geometry(int index);
bool hard_disk_extensions(int index);
DiskBackend* floppy_disk();

// The bulk path: a transfer between the caller's memory and hard disk `drive` with no
// copy through conventional memory, for the long operations' large transfers. The same
// checks and status bytes as INT 13h function 42h/43h (range, write protection, injected
// faults); 0 on success.
uint8_t hard_disk_transfer(uint8_t drive, uint64_t lba, uint32_t count, void* buffer, bool write);
// Stable storage for what was written to hard disk `drive`; false on failure.
bool hard_disk_flush(uint8_t drive);
// The host begins to write these sectors of hard disk `drive` out (a hint; see
// DiskBackend::start_writeback).
void hard_disk_start_writeback(uint8_t drive, uint64_t lba, uint32_t count);

// Fault injection: consulted before every transfer; a non-zero result fails the
// transfer with that BIOS status. drive is the BIOS number.
using FaultHook = std::function<uint8_t(uint8_t drive, uint64_t lba, uint32_t count, bool write)>;
// A hook result that makes a write report success and change nothing.
constexpr uint8_t kLostWrite = 0xFE;
void set_fault_hook(FaultHook hook);
// Called after each transfer that succeeded (the kill-after faults use it).
using TransferDoneHook = std::function<void(uint8_t drive, uint64_t lba, uint32_t count, bool write)>;
void set_transfer_done_hook(TransferDoneHook hook);
// Builds a hook from the rule syntax of VAREK_FAULTS (see faults.cpp); an empty spec
// gives an empty hook. false and a message for a malformed rule.
bool parse_faults(const std::string& spec, FaultHook* hook, std::string* error);
// Installs the hook that VAREK_FAULTS describes, when it is set.
bool install_faults_from_environment(std::string* error);

// Detaches every disk and device, frees all memory, restores the default host. Tests
// start each case from this.
void reset();

}  // namespace vpc
