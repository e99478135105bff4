// The pieces of the long operations' dialogs that are numbers and rules: the number
// editor's filter and value, the format dialog's description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/catalog.h"
#include "partitions/format_dialog.h"
#include "tests/support/catalogue.h"

namespace partitions {
namespace {

TEST(NumberEditor, FilterAndValue) {
    struct Case {
        const char* text;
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
    EXPECT_EQ(number_editor_value("010"), 8);
    EXPECT_EQ(number_editor_value("0x3F"), 63);
    EXPECT_EQ(number_editor_value(""), 0);
    EXPECT_EQ(number_editor_value("-12"), -12);
}

TEST(FormatDialog, Description) {
    test_support::OwnCatalogues texts{{"Prop.logd", "Logical drive"}, {"Prop.prtn", "Partition"}};
    EXTENT logical;
    logical.id = 201;
    logical.flags = kExtentLogical;
    logical.first = 1000;
    logical.last = 1000 + 2048 * 10;
    logical.type = 0x0B;
    EXPECT_EQ(format_description(logical), "\x03Logical drive E:   10.0MB, FSC=#0B");
    EXTENT unit;
    unit.id = 1100;
    unit.first = 63;
    unit.last = 63 + 1024;
    unit.type = 0x06;
    EXPECT_EQ(format_description(unit), "\x03Partition B:    0.5MB, FSC=#06");
}

}  // namespace
}  // namespace partitions
