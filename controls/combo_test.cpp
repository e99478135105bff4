// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>

#include "controls/combo.h"
#include "tests/support/toolkit_test.h"

#include <cstring>
#include <memory>

namespace {

// The toolkit wants one application object as the root.
using ComboTest = test_support::ToolkitTest;

// Counts the broadcasts the owner receives.
class Owner : public finalcut::FWidget, public BroadcastReceiver {
public:
    explicit Owner(finalcut::FWidget* parent) : FWidget{parent} {}
    void broadcast(int command, void* info) override {
        ++count;
        lastCommand = command;
        lastInfo = info;
    }
    int count = 0, lastCommand = 0;
    void* lastInfo = nullptr;
};

StringSet three() {
    StringSet s;
    s.add(String("FAT16"));
    s.add(String("FAT32"));
    s.add(String("Linux"));
    return s;
}

TEST_F(ComboTest, ValueChangesAreBroadcastOnce) {
    Owner owner{app};
    auto* combo = new TComboBox{&owner, tv::TRect{1, 1, 21, 2}, three(), 1};
    EXPECT_STREQ(combo->currentText().text(), "FAT32");
    struct Step {
        int32_t set;
        // A running total since the owner was made, not the number for this step: setting 2 a
        // second time leaves it at 1, and the repeated -1 leaves it at 3.
        int broadcasts;
    } steps[] = {{2, 1}, {2, 1}, {0, 2}, {-1, 3}, {-1, 3}};
    for (const Step& s : steps) {
        combo->setValue(s.set);
        EXPECT_EQ(combo->value(), s.set);
        EXPECT_EQ(owner.count, s.broadcasts) << "value " << s.set;
    }
    EXPECT_EQ(owner.lastCommand, cmComboChanged);
    EXPECT_EQ(owner.lastInfo, combo);
    EXPECT_STREQ(combo->currentText().text(), "");  // outside the list: empty
    int32_t v = 7;
    // 7 lies past the three items and is stored as it is, so setData does no range check.
    combo->setData(&v);  // neither redraws nor tells anyone
    EXPECT_EQ(owner.count, 3);
    int32_t out = 0;
    combo->getData(&out);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(TComboBox::dataSize(), 4);
    EXPECT_EQ(combo->dropHeight(), 4);
}

TEST_F(ComboTest, TheSetIsShared) {
    Owner owner{app};
    StringSet items = three();
    // Value 3 is one past the last item (0 to 2), so the box starts outside its list. The item
    // added below gets index 3 and becomes the current text without another setValue.
    auto* combo = new TComboBox{&owner, tv::TRect{1, 1, 21, 2}, items, 3};
    EXPECT_TRUE(combo->ownsSource());
    EXPECT_EQ(combo->source()->count(), 3);
    items.add(String("NTFS"));  // through another holder of the same set
    EXPECT_EQ(combo->source()->count(), 4);
    EXPECT_STREQ(combo->currentText().text(), "NTFS");
}

// Counts its live instances in the caller's variable, so a test can see whether somebody deleted
// the source. Its one item is eight characters long to exercise a text without a terminator.
class CountingSource : public ComboSource {
public:
    explicit CountingSource(int* alive) : alive_(alive) { ++*alive_; }
    ~CountingSource() override { --*alive_; }
    void getText(char* buffer, int32_t index, int32_t maxLength) override {
        const char* t = index == 0 ? "exactly8" : "";
        int32_t n = std::min<int32_t>(int32_t(std::strlen(t)), maxLength);
        std::memcpy(buffer, t, size_t(n));
        // The terminator is written only when there is room: with maxLength 8, "exactly8" takes
        // all eight bytes and the reader must stop by length.
        if (n < maxLength) buffer[n] = 0;
    }
    int32_t count() override { return 1; }

private:
    int* alive_;
};

TEST_F(ComboTest, CallersSourcesOutliveTheBox) {
    int alive = 0;
    CountingSource source(&alive);
    {
        // The inner scope ends the owner, and the box as its child, while the source still exists;
        // a count of 1 afterwards shows that the box left it alone.
        Owner owner{app};
        auto* combo = new TComboBox{&owner, tv::TRect{1, 1, 21, 2}, &source, 0};
        EXPECT_FALSE(combo->ownsSource());
        EXPECT_STREQ(combo->currentText().text(), "exactly8");
    }
    EXPECT_EQ(alive, 1);
}

TEST(ComboStringSet, TextsWithinTheLimit) {
    StringSet s;
    s.add(String("abcdef"));
    s.add(String());  // a null element
    ComboStringSet src(s);
    char buf[8];
    // The filler makes untouched bytes visible: with limit 4, bytes 0 to 3 become "abcd" and byte
    // 4 must still be 'z'.
    std::memset(buf, 'z', sizeof buf);
    src.getText(buf, 0, 4);  // fills the buffer: no terminator
    EXPECT_EQ(std::string(buf, 5), "abcdz");
    src.getText(buf, 0, 7);
    EXPECT_STREQ(buf, "abcdef");
    src.getText(buf, 1, 7);
    EXPECT_STREQ(buf, "");
    // Index 5 is past the two elements and gives an empty text, like the null element before it.
    src.getText(buf, 5, 7);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ComboStringSet(StringSet()).count(), 0);
}

}  // namespace
