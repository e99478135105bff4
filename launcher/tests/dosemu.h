#pragma once
// A .COM program in a CPU emulator (Unicorn, real mode) with a small DOS stub: INT 21h
// files over one host directory (names matched without regard to case), console output
// captured, keys scripted, date and time fixed; INT 13h reads over disk images. Accesses
// to memory outside the program's own segment and the allowed areas are recorded. An
// access at an offset above 0xFFFF of every segment register stops the run with a fault,
// as a real CPU would (the emulator lets offsets run past 64 KiB). A run can stop at
// 2000:0800, where the launcher hands over to the image.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct uc_struct;

class DosEmu {
public:
    enum class Stop { Exit, Timeout, Fault, Unsupported, Target };

    struct Result {
        Stop stop = Stop::Timeout;
        int status = -1;       // AL of INT 21h/4Ch, 0 for INT 20h
        std::string console;   // standard output and standard error, as written
        std::string problem;   // what stopped a run that did not exit
        std::vector<std::string> stray;  // accesses outside the allowed memory
        int keys_read = 0;                // INT 21h/08h calls
        std::vector<std::string> opened;  // names given to INT 21h/3Dh, as given
        uint64_t instructions = 0;        // counted when count_instructions is set
        uint16_t cs = 0, ip = 0, ss = 0, sp = 0, dx = 0, si = 0;
        uint32_t eflags = 0;
        std::string screen;  // INT 10h teletype output of the image, with run_into_image
    };

    explicit DosEmu(std::string host_dir);
    ~DosEmu();
    DosEmu(const DosEmu&) = delete;
    DosEmu& operator=(const DosEmu&) = delete;

    // Program image at psp:0100h. `memory_top` is the segment DOS reports at PSP:0002.
    bool load(const std::vector<uint8_t>& com, uint16_t psp = 0x1000, uint16_t memory_top = 0xA000);
    // Memory the program may touch besides its own segment: [begin, end) linear.
    void allow(uint32_t begin, uint32_t end) { allowed_.push_back({begin, end}); }
    // The limit is wall-clock time, only there to stop a runaway program: generous for a
    // loaded machine.
    Result run(uint64_t timeout_us = 20000000);

    std::vector<uint8_t> memory(uint32_t linear, size_t n) const;
    void write_memory(uint32_t linear, const std::vector<uint8_t>& bytes);
    // A disk image as BIOS drive `drive` with the given geometry (INT 13h AH=02h by CHS).
    void add_disk(uint8_t drive, std::string path, int heads = 16, int sectors = 63) {
        disks_[drive] = Disk{std::move(path), heads, sectors};
    }
    // Stop when CS:IP reaches 2000:0800.
    void stop_at_handover() { stop_at_target_ = true; }
    // Go on past the hand-over as a BIOS would: the image's INT 10h teletype output lands
    // in Result::screen, INT 13h reads by CHS and has no extended services (AH=41h
    // fails). The run stops when CS:IP reaches 0000:7C00, where a boot sector starts.
    void run_into_image() { into_image_ = true; }

    char current_drive = 'A';
    std::string keys;  // what INT 21h/08h returns, in order; Enter once they run out
    bool count_instructions = false;
    bool old_dos = false;  // INT 21h/68h (commit) unknown, as before DOS 3.3

private:
    static void on_interrupt(uc_struct* uc, uint32_t number, void* self);
    static void on_access(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);

    static void on_code(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void on_target(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    void int21();
    void int13();
    void int10();
    void stop(Stop how, std::string why = {});
    uint32_t reg(int r) const;
    void set_reg(int r, uint32_t v);
    void set_carry(bool on);
    void fail(uint16_t dos_error);
    void ok_ax(uint16_t ax);
    std::string asciiz(uint16_t seg, uint16_t off) const;
    // DOS name -> host path; empty with *error set when the name can't live in the folder.
    std::string host_path(const std::string& dos_name, uint16_t* error, bool must_exist) const;

    uc_struct* uc_ = nullptr;
    std::string dir_;
    uint16_t psp_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> allowed_;
    std::map<int, int> files_;  // DOS handle -> host descriptor
    struct Disk {
        std::string path;
        int heads, sectors;
    };
    std::map<uint8_t, Disk> disks_;
    bool stop_at_target_ = false;
    bool into_image_ = false;
    bool vectors_written_ = false;
    size_t next_key_ = 0;
    Result result_;
};
