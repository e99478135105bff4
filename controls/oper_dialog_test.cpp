// The progress dialog: its bar's cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/oper_dialog.h"

namespace tv {
namespace {

TEST(ProgressBar, FillAndPercentText) {
    struct Case {
        int width, value, filled;
        int textColumn;
        uint8_t textAttr;
    } cases[] = {
        {50, 100, 50, 23, 0x3A},  // "100%" at 50 / 2 + 2 - 4
        {50, 50, 25, 24, 0x3A},
        {50, 0, 0, 25, 0x70},
        {50, 40, 20, 24, 0x70},   // the text starts behind the filled part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<BarCell> cells(size_t(c.width));
        progress_bar_cells(c.width, 1, c.value, 0x70, cells.data());
        const std::string text = std::to_string(c.value) + "%";
        for (int x = 0; x < c.width; ++x) {
            const BarCell& cell = cells[size_t(x)];
            if (x >= c.textColumn && x < c.textColumn + int(text.size())) {
                EXPECT_EQ(cell.ch, wchar_t(text[size_t(x - c.textColumn)])) << x;
                EXPECT_EQ(cell.attr, c.textAttr) << x;
            } else if (x < c.filled) {
                EXPECT_EQ(cell.ch, L' ') << x;
                EXPECT_EQ(cell.attr, 0x3A) << x;
            } else {
                EXPECT_EQ(cell.attr, 0x70) << x;
            }
        }
    }
}

}  // namespace
}  // namespace tv
