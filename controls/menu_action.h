#pragma once
// What a menu entry runs: a function of the task's own UI code that gets the run's
// session (its user is the dialogs) and says afterwards what the menu should do. Toolkit-free, so the
// tasks' menu files need nothing from shell/.
#include <stdint.h>

#include "config/user_port.h"

namespace install {
class Session;
}

namespace tv {

using MenuAction = int32_t (*)(install::Session& session);
using MenuAvailable = bool (*)(const install::Session& session);

// Action results.
constexpr int32_t kStayOpen = 0;
constexpr int32_t kCloseMenu = 1;
constexpr int32_t kDeclined = 2;  // an agreement was declined
constexpr int32_t kRefused = 3;   // the host check refused
constexpr int32_t kEndInterface = 0xCC33;

}  // namespace tv
