#pragma once
// Steps through the partition editor of the real program in a tmux pane, shared by the
// editor's terminal tests.
#include <gtest/gtest.h>

#include "tests/tui/tmux_session.h"

namespace editor_tui {

// From the operations menu of the partition under the cursor: Move, to the start of the
// disk, until the progress dialog is closed again.
inline void move_to_start(tmux_test::Session& s) {
    s.keys("Down");
    s.keys("Down");
    s.keys("Enter");  // Move
    ASSERT_TRUE(s.waitFor("New place")) << s.screen();
    s.keys("Down");
    s.keys("Down");   // At the start of the disk
    s.keys("Enter");  // Continue
    ASSERT_TRUE(s.waitFor("has been moved", 60)) << s.screen();
    s.keys("Enter");
    ASSERT_TRUE(s.waitFor("Close")) << s.screen();
    s.keys("Enter");
}

}  // namespace editor_tui
