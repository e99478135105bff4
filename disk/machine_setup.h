#pragma once
// The disks of the virtual PC, as the command line names them.
#include <cstdint>
#include <string>
#include <vector>

namespace disk {

struct DiskSetup {
    std::vector<std::string> disks;  // images or block devices; a ":ro" suffix: read-only
    std::string floppy;              // diskette image of drive A:, empty for none
    uint32_t cylinders = 0, heads = 0, sectors = 0;  // all 0: the BIOS's own translation
    bool no_edd = false;                             // the BIOS lacks the extended services
};

// Attaches the disks and the diskette to the virtual PC; on a refusal returns false and
// a one-line message naming the device and the reason, with nothing attached. With no
// disks: demo.img in the current directory (the program directory), created on first use.
// Also installs the disk faults that VAREK_FAULTS asks for.
bool attach_disks(const DiskSetup& setup, std::string* error);

// The name of the demo disk in the program directory.
constexpr const char* kDemoImage = "demo.img";

}  // namespace disk
