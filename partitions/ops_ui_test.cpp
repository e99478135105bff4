// The pieces of the long operations' dialogs that are numbers and rules: the number
// editor's filter and value, the format dialog's description, and the format handler's
// parameter question answered by a scripted user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/catalog.h"
#include "partitions/format_dialog.h"
#include "partitions/format_test.h"
#include "tests/support/catalogue.h"
#include "tests/support/scripted_port.h"

namespace partitions {
namespace {

// Each row types one character into a text and says whether the filter lets it in. The rows pin
// that a sign goes only at the start, that x needs a 0 before the cursor, and that hexadecimal
// letters need an x to the left of the cursor: F is taken in "0x" at 2 but not at 1.
TEST(NumberEditor, FilterAndValue) {
    struct Case {
        const char* text;
        // A selStart of -1 means no selection. With "5" and the cursor at 1, '-' is refused, but
        // with selStart 0 the digit is selected and would be replaced, so '-' is accepted.
        int cursor, selStart;
        char c;
        bool accepted;
    } cases[] = {
        {"", 0, -1, '5', true},      {"", 0, -1, '-', true},     {"5", 1, -1, '-', false},
        {"-5", 0, -1, '+', false},   {"5", 1, 0, '-', true},     {"0", 1, -1, 'x', true},
        {"0", 0, -1, 'x', false},    {"0x", 2, -1, 'x', false},  {"0x", 2, -1, 'F', true},
        {"0x", 1, -1, 'F', false},   {"0x1", 3, -1, '9', true},  {"12", 2, -1, 'a', false},
        {"-0", 2, -1, 'x', true},    {"-0x", 3, -1, 'a', true},  {"1", 1, -1, '\t', true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number_editor_accepts(c.text, c.cursor, c.selStart, c.c), c.accepted)
            << "'" << c.text << "' at " << c.cursor << " + '" << c.c << "'";
    // A leading zero makes the text octal, so "010" is 8 and not 10; 0x makes it hexadecimal, and
    // an empty field counts as 0.
    EXPECT_EQ(number_editor_value("010"), 8);
    EXPECT_EQ(number_editor_value("0x3F"), 63);
    EXPECT_EQ(number_editor_value(""), 0);
    EXPECT_EQ(number_editor_value("-12"), -12);
}

TEST(FormatDialog, Description) {
    test_support::TestCatalogues texts{{"Prop.logd", "Logical drive"}, {"Prop.prtn", "Partition"}};
    EXTENT logical;
    logical.id = 201;
    logical.flags = kExtentLogical;
    logical.first = 1000;
    // 2048 sectors of 512 bytes make 1 MiB, so ten times that is shown as 10.0MB.
    logical.last = 1000 + 2048 * 10;
    logical.type = 0x0B;
    EXPECT_EQ(format_description(texts, logical), "\x03Logical drive E:   10.0MB, FSC=#0B");
    EXTENT unit;
    unit.id = 1100;
    unit.first = 63;
    // 1024 sectors are half a MiB. The extra space before 0.5 in the expected text keeps the sizes
    // right-aligned.
    unit.last = 63 + 1024;
    unit.type = 0x06;
    EXPECT_EQ(format_description(texts, unit), "\x03Partition B:    0.5MB, FSC=#06");
}

using FormatQuestion = format_testing::FormatRunFixture;

// The handler asks the parameters as one question; what the script answers is what the
// boot sector gets, and an answer that is refused or out of range writes nothing.
TEST_F(FormatQuestion, AnsweredByTheScript) {
    const uint32_t sectors = 614400;  // 300 MiB: FAT32's partition; FAT16's the first 64 MiB
    ASSERT_TRUE(attach(sectors));
    const auto answer = [](bool given, bool cancelled, const char* label, std::vector<long> fields) {
        Answer a;
        a.given = given;
        a.cancelled = cancelled;
        a.text = label;
        a.fields = std::move(fields);
        return a;
    };
    // The reply's fields go by position: surface check, cluster choice, number of FATs, reserved
    // sectors and, for FAT32, the root location. In the first row {0, 2, 1, 4} gives clusters of 8
    // sectors, 1 FAT and 4 reserved sectors. A reply neither given nor cancelled is ignored, label
    // and fields alike, and the defaults are used.
    struct Case {
        const char* name;
        bool fat32;
        int confirm;    // the answer to "Format.do?"
        Answer reply;
        bool asked, formatted;
        const char* label;  // the boot sector's, 11 bytes
        unsigned clusterSectors, fats, reserved;
    } cases[] = {
        {"as given", false, cmYes, answer(true, false, "data\tdisk", {0, 2, 1, 4}), true, true, "data_disk  ", 8, 1, 4},
        {"defaults kept", false, cmYes, answer(true, false, "", {}), true, true, "NONE       ", 2, 2, 1},
        {"nobody answered", true, cmYes, answer(false, false, "x", {1, 3}), true, true, "NONE       ", 4, 2, 32},
        {"FAT32 fields", true, cmYes, answer(true, false, "BIG", {0, 0, 1, 40, 1}), true, true, "BIG        ", 2, 1, 40},
        {"cancelled", false, cmYes, answer(false, true, "x", {}), true, false, "", 0, 0, 0},
        {"reserved out of range", false, cmYes, answer(true, false, "x", {0, -1, 2, 64}), true, false, "", 0, 0, 0},
        {"too many fields", true, cmYes, answer(true, false, "x", {0, -1, 2, 32, 0, 0}), true, false, "", 0, 0, 0},
        {"not confirmed", false, cmNo, answer(true, false, "x", {}), false, false, "", 0, 0, 0},
    };
    // A pattern no boot sector has: its byte 510 is 0x77 and not 0x55. Written anew before each
    // case, it shows whether the handler touched the sector and keeps one case's result from
    // passing for the next one's.
    const std::vector<uint8_t> mark(512, 0x77);
    const config::Places places;
    const config::Clock clock;
    for (const Case& c : cases) {
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 63, mark.data(), 1));
        extent.first = 63;
        extent.last = c.fat32 ? sectors - 1 : 131071;
        extent.type = c.fat32 ? 0x0C : 0x06;
        test_support::ScriptedPort user;
        // The confirmation and the parameter form are scripted apart; after cmNo the form is not
        // asked, so its reply stays unused.
        user.answers = {c.confirm};
        user.replies = {c.reply};
        // The handler returns 0 for refused and cancelled runs too, so only the boot sector and
        // the list of questions tell the outcomes apart.
        EXPECT_EQ(formatPartition(0, &extent, config, user, PtnRun{places, clock}), 0) << c.name;
        EXPECT_EQ(user.asked, c.asked ? std::vector<std::string>{kFormatQuestion} : std::vector<std::string>{})
            << c.name;
        const auto boot = test_support::read_sectors(disks_, 0, 63, 1);
        ASSERT_EQ(boot.size(), 512u) << c.name;
        if (!c.formatted) {
            EXPECT_EQ(boot, mark) << c.name << ": nothing written";
            continue;
        }
        EXPECT_EQ(boot[510], 0x55) << c.name << user.texts();
        EXPECT_EQ(boot[0x0D], c.clusterSectors) << c.name;
        // The reserved count is a 16-bit little-endian number, low byte at 0x0E.
        EXPECT_EQ(boot[0x0E] | boot[0x0F] << 8, int(c.reserved)) << c.name;
        EXPECT_EQ(boot[0x10], c.fats) << c.name;
        // The label is at 0x47 in a FAT32 boot sector and at 0x2B in a FAT16 one, padded with
        // spaces to 11 bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + (c.fat32 ? 0x47 : 0x2B), 11), c.label)
            << c.name;
    }
}

// What any port answers is held to what the dialog could give.
TEST(FormatQuestionForm, AnswerTakenAsTheDiskTakesIt) {
    FORMAT_PARAMS p;
    p.rootLocation = 0;
    Answer a;
    a.given = true;
    a.text = std::string(40, 'L');
    // 63 reserved sectors are accepted here, while the 64 in the table above is refused. The fifth
    // field, 2, must not reach rootLocation, because the form is taken for FAT16.
    a.fields = {1, 5, 1, 63, 2};
    ASSERT_TRUE(take_format_answer(a, false, &p));
    EXPECT_EQ(std::string(p.label), std::string(36, 'L'));
    EXPECT_EQ(p.options & kFormatCheckSurface, kFormatCheckSurface);
    EXPECT_EQ(p.clusterChoice, 5);
    EXPECT_EQ(p.rootLocation, 0) << "FAT16 keeps it";
}

}  // namespace
}  // namespace partitions
