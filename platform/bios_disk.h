#pragma once
// The virtual PC's disk BIOS (INT 13h) over the attached disk backends.
#include "platform/vpc.h"

namespace vpc {

void bios_int13(RealModeRegs& regs);
void bios_disks_reset();

}  // namespace vpc
