#pragma once
// The disks of the virtual PC, as the command line names them (the host side is
// platform/machine.h).
#include <string>

#include "config/catalog.h"
#include "platform/machine.h"

namespace disk {

using DiskSetup = vpc::MachineSetup;

// Attaches the disks and the diskette to the virtual PC; on a refusal returns false and
// a one-line message naming the device and the reason, with nothing attached. With no
// disks: demo.img in `demoDir` (the program's directory of changing files), created on
// first use. Also installs the disk faults that VAREK_FAULTS asks for. The message is in
// the words of `texts`.
bool attach_disks(const config::Catalogues& texts, const DiskSetup& setup, std::string* error,
                  const std::string& demoDir = ".");

// The name of the demo disk in the program directory.
constexpr const char* kDemoImage = "demo.img";

}  // namespace disk
