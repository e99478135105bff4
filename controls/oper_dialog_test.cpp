// The progress dialog: its bar's cells, and the dialog driven by its idle turns and
// its buttons without a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/oper_dialog.h"
#include "tests/support/toolkit_test.h"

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

// Long work of `steps` steps that agrees to stop when `agrees`, or fails at step `failAt`.
struct Steps : LongWork {
    int steps = 3, done = 0, failAt = -1, stopAsked = 0;
    bool agrees = true;
    int32_t step(int what) override {
        if (what != 0) {
            ++stopAsked;
            return agrees;
        }
        if (++done == failAt) return -1;
        return done == steps ? 1000 : done * 100 / steps;
    }
};

// What a click on the button (or Enter on it) does.
void click(finalcut::FButton* b) { b->emitCallback("clicked"); }

struct OperDialogTest : test_support::ToolkitTest {
    const config::Catalogues texts{};
};

// The dialog driven by its idle turns and its buttons, without a terminal.
TEST_F(OperDialogTest, IdleTurnsStepTheWorkAndCancelAsksItToStop) {
    test_support::DesktopGuard desk(app);
    {
        Steps w;
        TOperDialog d{desk.get(), texts, finalcut::FString{"moving"}, &w};
        finalcut::FButton* cancel = d.corner;
        d.idleStep();
        EXPECT_EQ(d.bar->value, 33);
        d.idleStep();
        EXPECT_EQ(d.bar->value, 66);
        d.idleStep();  // finished: Close takes Cancel's place
        EXPECT_TRUE(w.finished());
        EXPECT_NE(d.corner, cancel);
        EXPECT_FALSE(d.closed());
        d.idleStep();
        EXPECT_EQ(w.done, 3) << "no step after the end";
        d.cancel();  // Esc, the window's close
        EXPECT_TRUE(d.closed());
        EXPECT_EQ(w.stopAsked, 0) << "finished work is not asked";
    }
    for (bool agrees : {false, true}) {
        SCOPED_TRACE(agrees);
        Steps w;
        w.steps = 10;
        w.agrees = agrees;
        TOperDialog d{desk.get(), texts, finalcut::FString{}, &w};
        d.idleStep();
        click(d.corner);  // Cancel
        EXPECT_EQ(w.stopAsked, 1);
        EXPECT_EQ(d.closed(), agrees);
        d.idleStep();
        EXPECT_EQ(w.done, agrees ? 1 : 2) << "a closed dialog steps no more";
    }
    {
        Steps w;
        w.failAt = 2;
        TOperDialog d{desk.get(), texts, finalcut::FString{}, &w};
        d.idleStep();
        d.idleStep();  // failed: closed without a question
        EXPECT_TRUE(d.closed());
        EXPECT_EQ(w.stopAsked, 0);
        EXPECT_EQ(d.bar->value, 33);
    }
}

TEST_F(OperDialogTest, ReportsFillTheStatusViewCutToItsBuffer) {
    test_support::DesktopGuard desk(app);
    Steps w;
    TOperDialog d{desk.get(), texts, finalcut::FString{}, &w};
    show_report(d.status, "FAT sectors: 9");
    EXPECT_EQ(std::string(d.status->text().text()), "FAT sectors: 9");
    const std::string longer(5000, 'x');
    show_report(d.status, longer.c_str());
    EXPECT_EQ(d.status->text().length(), 3999);
}

}  // namespace
}  // namespace tv
