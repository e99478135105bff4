/*
 * Checks the layout, the checked formatting and the port calls of message boxes. Layout cases
 * compare against fixed sizes; most formatting cases go through the local format helper, which
 * returns the text and, if asked, the success flag. The last test sends boxes to a scripted port
 * and looks at what it recorded.
 */
#include "config/message_box.h"
#include "config/user_port.h"
#include "tests/support/scripted_port.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageBoxLayout, SizesFollowTheTextAndTheButtons) {
    const std::string fifty(50, 'x');
    std::string tenLines;
    for (int i = 0; i < 10; ++i) tenLines += "line\n";
    // Every case starts from 40 by 9, so a larger result shows which rule stretched it: 50 + 6 =
    // 56 and 35 + 6 = 41 for text, 4 + 4 * 16 = 68 for buttons, 5 + 10 = 15 rows for ten lines.
    struct Case {
        const char* name;
        std::string text;
        uint16_t flags;
        int width, height;
    } cases[] = {
        {"one line", "A short message", mfOKButton, 40, 9},
        {"fifty and newline", fifty + "\n", mfOKButton, 56, 9},
        {"last line not measured", "ab\n" + fifty, mfOKButton, 40, 9},
        {"ten lines", tenLines, mfOKButton, 40, 15},
        {"empty lines add nothing", "a\n\n\n\nb\n", mfOKButton, 40, 9},
        {"marks do not count", "\x03" + std::string(35, 'y') + "\n", mfOKButton, 41, 9},
        {"four buttons", "x", mfYesButton | mfNoButton | mfOKButton | mfCancelButton, 68, 9},
    };
    for (const Case& c : cases) {
        MessageBoxLayout l = message_box_layout(40, 9, c.text.c_str(), c.flags);
        EXPECT_EQ(l.width, c.width) << c.name;
        EXPECT_EQ(l.height, c.height) << c.name;
    }
}

TEST(MessageBoxLayout, ButtonsTitleAndTextArea) {
    // 0x0303 is mfYesNo with mfConfirmation: 0x0100 and 0x0200 for the buttons, 3 in the low bits
    // for the title.
    MessageBoxLayout l = message_box_layout(40, 9, "Sure?", 0x0303);
    EXPECT_STREQ(l.titleKey, "Confirm");
    ASSERT_EQ(l.buttonCount, 2);
    EXPECT_STREQ(l.buttons[0].key, "Yes");
    EXPECT_EQ(l.buttons[0].command, cmYes);
    EXPECT_STREQ(l.buttons[1].key, "No");
    EXPECT_EQ(l.buttons[1].command, cmNo);
    // D = 36: first at (40 - 36) / 2 + 3 = 5, the next 16 further, on row H - 3.
    EXPECT_EQ(l.buttons[0].bounds.left, 5);
    EXPECT_EQ(l.buttons[1].bounds.left, 21);
    EXPECT_EQ(l.buttons[0].bounds.top, 6);
    EXPECT_EQ(l.buttons[0].bounds.width(), 14);
    EXPECT_EQ(l.buttons[0].bounds.height(), 2);
    EXPECT_EQ(l.text.left, 3);
    EXPECT_EQ(l.text.top, 2);
    // The text area ends two columns before the right edge, 40 - 2, and at the button row, 9 - 3.
    EXPECT_EQ(l.text.right, 38);
    EXPECT_EQ(l.text.bottom, 6);
    const char* titles[] = {"Warning", "Error", "Info", "Confirm"};
    for (uint16_t f = 0; f < 4; ++f) EXPECT_STREQ(message_box_layout(40, 9, "", f).titleKey, titles[f]);
}

// The buffer has room for kMessageMax characters and the NUL, so a longer result comes out at
// exactly that limit.
std::string format(const char* fmt, std::initializer_list<FormatArg> args, bool* ok = nullptr) {
    char out[kMessageMax + 1];
    bool r = format_checked(out, sizeof out, fmt, args.begin(), int(args.size()));
    if (ok) *ok = r;
    return out;
}

TEST(MessageFormat, ConversionsThatFitTheirArguments) {
    EXPECT_EQ(format("Drive.....: %d\nCylinders.: %ld\n", {format_arg(1), format_arg(int32_t(1023))}),
              "Drive.....: 1\nCylinders.: 1023\n");
    EXPECT_EQ(format("%c\n", {format_arg(67)}), "C\n");
    EXPECT_EQ(format("%s %d: %ld MB", {format_arg("HDD"), format_arg(0), format_arg(488L)}), "HDD 0: 488 MB");
    EXPECT_EQ(format("hdft%2.2d.bin", {format_arg(7)}), "hdft07.bin");
    EXPECT_EQ(format("100%% done", {}), "100% done");
    // The argument keeps only a pointer to the text; the temporary String lives until the whole
    // expression ends, after format has returned.
    EXPECT_EQ(format("%-6s|%04X", {format_arg(String("ab")), format_arg(255u)}), "ab    |00FF");
    // The value takes the width the conversion names, as printf reads it.
    EXPECT_EQ(format("%d", {format_arg(0x100000001LL)}), "1");
    EXPECT_EQ(format("%hd", {format_arg(65535)}), "-1");
    // Extra arguments are fine.
    EXPECT_EQ(format("only %d", {format_arg(1), format_arg("more")}), "only 1");
}

TEST(MessageFormat, TextsThatDoNotFitAreShownAsTheyStand) {
    // Each row is a format and a label. The label also picks the arguments in the loop below, so
    // rewording one of the three tested there changes what the row passes.
    const char* cases[][2] = {
        {"%s%s%n", "two texts"},          // %n, and too few arguments
        {"%n", "one number"},
        {"%s", "a number for %s"},        // kind mismatch
        {"%d%d", "one number"},           // too few
        {"%*d", "star width"},
        {"%1$d", "positional"},
        {"%p", "pointer"},
        {"%ls", "wide text"},
        {"%99999d", "huge width"},
        {"%", "lone percent"},
        {"%5%", "percent with width"},
        {"%f", "float for a number"},
        {"Drive %d", "a text for a number"},
        {"%x", "a text for a number"},
        {"%c", "a text for a number"},
    };
    for (auto& c : cases) {
        bool ok = true;
        const std::string kindsOfOne = c[1];
        std::string out = kindsOfOne == "two texts" ? format(c[0], {format_arg("a"), format_arg("b")}, &ok)
                          : kindsOfOne == "a number for %s" ? format(c[0], {format_arg(5)}, &ok)
                          : kindsOfOne == "a text for a number" ? format(c[0], {format_arg("80")}, &ok)
                                                            : format(c[0], {format_arg(1)}, &ok);
        EXPECT_FALSE(ok) << c[0];
        // Failure must leave the format itself, with no part of a formatted result; for %d%d the
        // first number has already been formatted by then.
        EXPECT_EQ(out, c[0]) << c[1];
    }
}

TEST(MessageFormat, LongResultsAreCut) {
    std::string big(5000, 'a');
    EXPECT_EQ(format("%s", {format_arg(big.c_str())}).size(), size_t(kMessageMax));
    EXPECT_EQ(format(big.c_str(), {}).size(), size_t(kMessageMax));
    char small[8];
    const FormatArg a = format_arg(123456789);
    // Cutting is no failure: seven digits and the NUL fill the eight bytes, and the call still
    // returns true.
    EXPECT_TRUE(format_checked(small, sizeof small, "%d", &a, 1));
    EXPECT_STREQ(small, "1234567");
}

// tell() and tell_in() check the format against the arguments like every box.
TEST(MessageBox, TheFormsOfAPortCheckTheirFormat) {
    test_support::ScriptedPort user;
    EXPECT_EQ(tell(user, mfOKButton, "Drive %d of %s", 2, "two"), cmOK);
    user.answers.push_back(cmNo);
    // One text for two %s and a %n does not fit, so the format itself must reach the port.
    EXPECT_EQ(tell_in(user, MessageRect{30, 5, 46, 15}, mfYesNo, "%s%s%n", "x"), cmNo);
    ASSERT_EQ(user.shown.size(), 2u);
    EXPECT_EQ(user.shown[0].text, "Drive 2 of two");
    EXPECT_EQ(user.shown[1].text, "%s%s%n");
    EXPECT_EQ(user.shown[1].flags, mfYesNo);
    EXPECT_EQ(user.shown[1].bounds.width(), 16);  // the size reaches the port
}

}  // namespace
