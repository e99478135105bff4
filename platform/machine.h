#pragma once
// The Linux side of setting up the virtual PC: the image files and block devices the
// command line names become its disks and its diskette, and new image files are made.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/said.h"

namespace vpc {

struct MachineSetup {
    std::vector<std::string> disks;  // images or block devices; a ":ro" suffix: read-only
    std::string floppy;              // diskette image of drive A:, empty for none
    uint32_t cylinders = 0, heads = 0, sectors = 0;  // all 0: the BIOS's own translation
    bool no_edd = false;                             // the BIOS lacks the extended services
    // Nothing will be written: block devices are opened read-only and shared, so that a
    // mounted one can be looked at.
    bool look_only = false;
};

// Attaches the disks and the diskette; on a refusal returns false and a one-line message
// naming the device and the reason, with nothing attached. Also installs the disk faults
// that VAREK_FAULTS asks for. `said`, where given, takes the reason in the form that can be
// shown in the user's language.
bool attach_machine(const MachineSetup& setup, std::string* error, Said* said = nullptr);

// Makes a sparse image of `sectors` at `path` holding the given sectors, unless a file of
// some size is there already (then it is the user's and stays as it is). A half-made
// image is removed again; false and the reason (without the path) when it cannot be made.
using ImageSector = std::pair<uint32_t, const uint8_t*>;  // LBA, 512 bytes
bool create_image(const std::string& path, uint64_t sectors, const std::vector<ImageSector>& contents,
                  std::string* error, Said* said = nullptr);

}  // namespace vpc
