#pragma once
// The main menu's "MM.docs": what the text interface runs for it. Toolkit-free.
#include <stdint.h>

#include "config/user_port.h"

namespace install {
class Session;
}

namespace docs {

// Prepares the manual and runs the viewer; the main menu stays open.
int32_t menu_docs(install::Session& session);

}  // namespace docs
