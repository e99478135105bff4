#pragma once
// The host detection and the volume lock now live with the DOS services (disk/dos.h);
// these names stay for the callers that have not moved over yet.
#include "disk/dos.h"

namespace shell {

using namespace dos;

// Tells the user through the message boxes; new code passes its UserPort to
// dos::refuse_foreign_host.
bool refuse_foreign_host();

}  // namespace shell
