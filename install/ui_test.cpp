// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>

#include "install/track_dialog.h"

namespace {
TEST(TrackDialog, Placeholder) { EXPECT_EQ(install::track_dialog_result(10, 0), -1); }
}  // namespace
