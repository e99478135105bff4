// The format parameters' question answered by its dialogs (the format dialog and the
// parameter dialog behind "Format.add"), driven by keys in the toolkit's own event loop,
// without a terminal: what they hand back as the answer. The cluster size and the root
// location are combo boxes whose lists open in a loop of their own, on the screen only.
// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partitions/format_dialog.h"
#include "tests/support/catalogue.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/toolkit_test.h"

namespace partitions {
namespace {

using finalcut::FKey;
using test_support::KeyDriver;

// One step of a case's script: a key, or a text typed.
struct Step {
    FKey key = FKey::None;
    const char* text = nullptr;
    Step(FKey k) : key(k) {}
    Step(const char* t) : text(t) {}
};

std::vector<Step> cat(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FormatDialogKeys : public test_support::ToolkitTest {
protected:
    FormatDialogKeys() {
        for (const char* key : {"Format.dlg", "Format.lbl", "Format.chk", "Format.opt", "Format.add", "Format.go!",
                                "Cancel", "OK", "Format.parm.clsz", "Format.parm.fat1", "Format.parm.fat2",
                                "Format.parm.fats", "Format.parm.res", "Format.parm.rd0", "Format.parm.rd1",
                                "Format.parm.rd2", "Format.parm.rtlc"})
            texts_.set(key, key);
    }
    test_support::TestCatalogues texts_;
    test_support::DesktopGuard desktop_{app};
};

// The focus starts in the label; Tab goes on to the surface check, "Format.add",
// "Format.go!" and Cancel, which is the default button: Enter in the label or on the
// check box, like Esc, formats nothing. (A line never drawn has its cursor nowhere until
// a key puts it somewhere: End does, before a label is typed.) The parameter dialog opens with the cluster size
// focused, then the two FAT buttons and the reserved sectors; its default is OK, which
// does not end it while the reserved sectors are out of [1, 63].
TEST_F(FormatDialogKeys, AnswerAsTheKeysLeaveIt) {
    const FKey Tab = FKey::Tab, Enter = FKey::Enter, Esc = FKey::Escape, Up = FKey::Up, Back = FKey::Backspace;
    // From the label into the parameter dialog's reserved sectors, emptied.
    const std::vector<Step> toReserved = {Tab, Tab, Enter, Tab, Tab, Tab, Back, Back, Back};
    const std::string longLabel(40, 'L'), kept(36, 'L');
    struct Case {
        const char* name;
        bool fat32;
        std::vector<Step> keys;
        bool given;
        const char* label;
        std::vector<long> fields;  // surface check, cluster, FATs, reserved[, root]
        int dialogs;
    } cases[] = {
        {"label typed", true, {FKey::End, "DATA 1", Tab, Tab, Tab, Enter}, true, "DATA 1", {0, -1, 2, 32, 0}, 1},
        // The line takes what the boot sector can hold, no more.
        {"label too long", true, {FKey::End, longLabel.c_str(), Tab, Tab, Tab, Enter}, true, kept.c_str(),
         {0, -1, 2, 32, 0}, 1},
        {"surface check", false, {Tab, FKey::Space, Tab, Tab, Enter}, true, "", {1, -1, 2, 1}, 1},
        {"Enter in the label", true, {"DATA", Enter}, false, "", {}, 1},
        {"Enter on the check box", true, {Tab, Enter}, false, "", {}, 1},
        {"Esc", true, {"DATA", Tab, FKey::Space, Esc}, false, "", {}, 1},
        {"Cancel", true, {Tab, Tab, Tab, Tab, Enter}, false, "", {}, 1},
        {"one FAT", true, {Tab, Tab, Enter, Tab, Tab, Up, Enter, Tab, Enter}, true, "", {0, -1, 1, 32, 0}, 2},
        {"reserved sectors", false, cat(toReserved, {"7", Enter, Tab, Enter}), true, "", {0, -1, 2, 7, 0}, 2},
        {"reserved in hexadecimal", true, cat(toReserved, {"0x3F", Enter, Tab, Enter}), true, "", {0, -1, 2, 63, 0}, 2},
        // Out of range, then mended: OK waits for a value it may take.
        {"reserved 64, then 40", true, cat(toReserved, {"64", Enter, Back, Back, "40", Enter, Tab, Enter}), true, "",
         {0, -1, 2, 40, 0}, 2},
        {"reserved 0, then empty, then 9", true, cat(toReserved, {"0", Enter, Back, Enter, "9", Enter, Tab, Enter}), true,
         "", {0, -1, 2, 9, 0}, 2},
        // Letters are no number: "4a2" is taken as "42".
        {"letters swallowed", true, cat(toReserved, {"4a2", Enter, Tab, Enter}), true, "", {0, -1, 2, 42, 0}, 2},
        // The parameter dialog cancelled keeps the parameters as they were.
        {"parameters cancelled", true, cat(toReserved, {"5", Esc, Tab, Enter}), true, "", {0, -1, 2, 32, 0}, 2},
        {"parameters taken, format cancelled", true, cat(toReserved, {"5", Enter, Esc}), false, "", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDriver keys;
        for (const Step& s : c.keys) {
            if (s.text) keys.type(s.text);
            else keys.press(s.key);
        }
        const long defaults[kFormatFields] = {0, -1, 2, c.fat32 ? 32 : 1, c.fat32 ? 0 : -1};
        const std::string description = "\x03Partition C:  100.0MB, FSC=#0C";
        const Question q = format_question(description, defaults);
        Answer a;
        ASSERT_TRUE(answer_format_question(texts_, q, &a, keys.run()));
        EXPECT_EQ(a.given, c.given);
        EXPECT_EQ(a.cancelled, !c.given);
        EXPECT_EQ(a.text, c.label);
        std::vector<long> fields = c.fields;
        if (!c.fat32 && !fields.empty()) fields.resize(kFormatRoot);
        EXPECT_EQ(a.fields, fields);
        EXPECT_EQ(keys.dialogs(), c.dialogs);
        EXPECT_EQ(keys.left(), 0u) << "the dialog ended at the last key";
    }
}

TEST_F(FormatDialogKeys, OtherQuestionsAreNotItsOwn) {
    KeyDriver keys{FKey::Enter};
    const long defaults[kFormatFields] = {0, -1, 2, 32, 0};
    const std::string description;
    Question q = format_question(description, defaults);
    Answer a;
    q.fieldCount = kFormatFields - 1;  // a form without all its fields
    EXPECT_FALSE(answer_format_question(texts_, q, &a, keys.run()));
    q = format_question(description, defaults);
    q.key = "SelTrack";
    EXPECT_FALSE(answer_format_question(texts_, q, &a, keys.run()));
    tv::set_desktop(nullptr);
    EXPECT_FALSE(answer_format_question(texts_, format_question(description, defaults), &a, keys.run()));
    tv::set_desktop(desktop_.get());
    EXPECT_EQ(keys.dialogs(), 0);
}

}  // namespace
}  // namespace partitions
