// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>

// The viewer's windows without a terminal: the pane's scroll range, a chapter chosen twice,
// the index's titles and rows, and an empty index.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "docs/viewer.h"
#include "tests/support/machine.h"
#include "tests/support/manual_archive.h"
#include "tests/support/scratch.h"
#include "tests/support/toolkit_test.h"

namespace {

using namespace finalcut;

using Member = test_support::ManualMember;

class Viewer : public test_support::ToolkitTest {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    void manual(const std::vector<Member>& members) {
        const std::string path = dir_ + "/manual.arh";
        ASSERT_TRUE(test_support::write_manual(path, members));
        manual_.prepare(path.c_str());
    }
    static std::string lines(int n) {
        std::string s = "$H Long $h\n$F\n";
        for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
        return s + "$f\n";
    }
    static FListBox* list_of(FWidget* w) {
        for (auto* c : w->getChildren())
            if (auto* l = dynamic_cast<FListBox*>(c)) return l;
        return nullptr;
    }
    static void enter(FWidget* w) {
        FKeyEvent ev{Event::KeyPress, FKey::Return};
        FApplication::sendEvent(w, &ev);
    }

    test_support::ScratchDir scratch_{"viewer_test"};
    const std::string dir_ = scratch_.path();
    config::Catalogues texts_;
    docs::Manual manual_{texts_};
    test_support::DesktopGuard desktop_{app};
    FWidget* desk_ = desktop_.get();
};

TEST_F(Viewer, PaneScrollsTheLastLineUpToFourRowsAboveTheBottom) {
    manual({{"a.man", lines(100)}, {"b.man", "$H Second $h\n$Pn two $p\n"}});
    docs::TDocViewDialog viewer{desk_, manual_, dir_ + "/manual.arh"};
    docs::TInterior* pane = viewer.interior();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->getWidth(), 74u);
    // The desktop without a terminal is 24 rows: the window takes rows 1 to 23.
    const int rows = int(pane->getHeight());
    EXPECT_EQ(rows, int(tv::desktop_rect().by) - 1 - 4);
    const int count = int(pane->document().lines.size());
    EXPECT_EQ(count, 4 + 100);
    docs::TScrollBar* bar = nullptr;
    for (auto* c : viewer.getChildren())
        if (auto* b = dynamic_cast<docs::TScrollBar*>(c)) bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), count - rows + 4);
    EXPECT_EQ(bar->pageStep(), rows - 1);
    bar->handleKey(FKey::End);
    EXPECT_EQ(pane->topLine(), count - rows + 4);
    bar->handleKey(FKey::Page_up);
    EXPECT_EQ(pane->topLine(), count - rows + 4 - (rows - 1));

    // The chapter shown again is not reloaded: the pane keeps its place.
    pane->set_chapter(1);
    EXPECT_EQ(pane->topLine(), count - rows + 4 - (rows - 1));
    manual_.set_current_document("b.man");
    pane->set_chapter(2);
    EXPECT_EQ(pane->topLine(), 0);
    EXPECT_EQ(pane->document().lines[1], " Second");
    EXPECT_EQ(bar->maximum(), 0);  // a short document does not scroll
}

TEST_F(Viewer, IndexListsNumberedTitlesAndKeepsTheRowChosen) {
    manual({{"a.man", "$H $(CHAPTER). One $h\n"},
            {"b.man", "$H $(CHAPTER). Two $h\n"},
            {"c.man", "$H $(CHAPTER). Three $h\n"}});
    {
        docs::TIndexViewDialog index{desk_, manual_};
        FListBox* list = list_of(&index);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), 3u);
        EXPECT_EQ(list->getItem(3).getText(), FString{" 3. Three"});
        EXPECT_EQ(list->currentItem(), 1u);
        list->setCurrentItem(3);
        enter(list);
        EXPECT_EQ(index.chapter(), 3);
        EXPECT_STREQ(manual_.current_document(), "c.man");
    }
    // The next index opens on that row.
    docs::TIndexViewDialog again{desk_, manual_};
    EXPECT_EQ(list_of(&again)->currentItem(), 3u);
    EXPECT_EQ(manual_.last_index_row(), 2);
}

TEST_F(Viewer, EnterOnAnEmptyIndexChangesNothing) {
    manual({{"untitled.man", "$P no title $p\n"}, {"license.man", "$H Licence $h\n"}});
    manual_.set_current_document("untitled.man");
    docs::TIndexViewDialog index{desk_, manual_};
    FListBox* list = list_of(&index);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getCount(), 0u);
    enter(list);
    enter(&index);
    EXPECT_EQ(index.chapter(), 0);
    EXPECT_STREQ(manual_.current_document(), "untitled.man");

    // The viewer of a manual without titles shows one blank line.
    docs::TDocViewDialog viewer{desk_, manual_, dir_ + "/manual.arh"};
    ASSERT_NE(viewer.interior(), nullptr);
    EXPECT_EQ(viewer.interior()->document().lines, std::vector<std::string>{" "});
}

TEST_F(Viewer, WithoutAManualTheWindowIsEmpty) {
    docs::TDocViewDialog viewer{desk_, manual_, dir_ + "/missing.arh"};
    EXPECT_EQ(viewer.interior(), nullptr);
}

}  // namespace
