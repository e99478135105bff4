#pragma once
// The partition editor's menu entry ("OP.prtwork"), free of the toolkit's headers: the
// host check, the disk, then the editor.
#include <stdint.h>

#include "config/user_port.h"
#include "install/session.h"

namespace partitions {
int32_t menu_partitions(install::Session& session);
}  // namespace partitions
