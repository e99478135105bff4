#pragma once
// How a question's dialog is run modally: exec_view on the screen. A test hands in a
// driver that sends the dialog its events instead, the toolkit's own modal loop needing
// a terminal. Read as C++17: the toolkit's code includes it.
#include <functional>

#include "controls/tv.h"

namespace tv {

// Runs the dialog to its end; the command that ended it.
using ModalRun = std::function<int(TvDialog*)>;

}  // namespace tv
