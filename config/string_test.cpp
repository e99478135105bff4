/*
 * Checks String and StringSet through their public interface, comparing texts by content and
 * sharing by identity. Expected texts go through str() and items(), which turn handles into
 * standard values that compare by length and bytes. Whether two handles share memory is read from
 * block() and references(), and growth of a list from capacity(). The tests keep no common state,
 * so they can run in any order or alone.
 */
#include "config/string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes length() bytes rather than stopping at the NUL, so a wrong stored length makes a
// comparison fail even when the terminator is in the right place.
std::string str(const String& s) { return std::string(s.text(), size_t(s.length())); }

// Collects the elements in list order; a null set gives an empty vector, because forEach then
// makes no call.
std::vector<std::string> items(const StringSet& set) {
    std::vector<std::string> out;
    set.forEach([&](const String& s) { out.push_back(str(s)); });
    return out;
}

// A null String and one made from "" compare equal in both directions, yet only the first has no
// block. isNull() is therefore the one way to tell them apart.
TEST(String, NullReadsAsEmpty) {
    String s;
    EXPECT_TRUE(s.isNull());
    EXPECT_STREQ(s.text(), "");
    EXPECT_EQ(s.length(), 0);
    EXPECT_TRUE(s.equals(String("")));
    EXPECT_TRUE(String("").equals(s));
    EXPECT_TRUE(s.equalsText(""));
    EXPECT_TRUE(String(nullptr).isNull());
}

// The limit can only shorten: "Varek!" has 6 bytes, so 3 gives "Var", while 6, 10 and -1 all give
// the whole text.
TEST(String, ConstructWithMaximumLength) {
    struct Case {
        int32_t max;
        const char* expected;
    } cases[] = {{3, "Var"}, {-1, "Varek!"}, {10, "Varek!"}, {6, "Varek!"}, {0, ""}};
    for (const Case& c : cases) {
        String s("Varek!", c.max);
        EXPECT_STREQ(s.text(), c.expected) << c.max;
        EXPECT_EQ(s.length(), int32_t(std::strlen(c.expected)));
        EXPECT_FALSE(s.isNull());  // even the empty one is a block of its own
    }
    // A maximum length stops reading: the bytes after it need not be terminated.
    char raw[3] = {'a', 'b', 'c'};
    EXPECT_STREQ(String(raw, 2).text(), "ab");
}

// Copying only raises the count to 2. The append then has to give b a block of its own and take b
// off the old one, which leaves each block with a single holder.
TEST(String, CopiesShareAndAppendCopiesOnWrite) {
    String a("Disk");
    String b(a);
    EXPECT_EQ(a.block(), b.block());
    EXPECT_EQ(a.references(), 2);
    b.append(" 1");
    EXPECT_STREQ(a.text(), "Disk");
    EXPECT_STREQ(b.text(), "Disk 1");
    EXPECT_NE(a.block(), b.block());
    EXPECT_EQ(a.references(), 1);
    EXPECT_EQ(b.references(), 1);
}

TEST(String, AppendUsesRoomOfBlockHeldOnce) {
    String s("");
    const void* first = s.block();
    // An empty String starts with 40 characters of room, so these 40 appends stay in the first
    // block. The 41st character no longer fits and forces a new one.
    for (int i = 0; i < 40; ++i) s.append("x");
    EXPECT_EQ(s.block(), first);
    EXPECT_EQ(s.length(), 40);
    s.append("y");
    EXPECT_NE(s.block(), first);
    EXPECT_EQ(s.length(), 41);
    EXPECT_EQ(str(s), std::string(40, 'x') + "y");
    // The new block again has 40 characters of room.
    const void* second = s.block();
    // After "y" the length is 41; these 40 characters bring it to 81 without another move.
    s.append(std::string(40, 'z').c_str());
    EXPECT_EQ(s.block(), second);
}

TEST(String, AppendToNullAndNullArguments) {
    String s;
    s.append("abc");
    EXPECT_STREQ(s.text(), "abc");

    String other("shared");
    String t;
    t.append(other);
    EXPECT_EQ(t.block(), other.block());  // a null target shares the other String

    const void* before = other.block();
    other.append(String());
    other.append(static_cast<const char*>(nullptr));
    // Comparing the block and not just the text shows that an empty-handed append does not copy
    // either.
    EXPECT_EQ(other.block(), before);
    EXPECT_STREQ(other.text(), "shared");

    // Appending a String to itself, while the block is shared with the argument.
    String self("ab");
    // Source and target are the same block here, so its bytes must be read before the block is
    // changed or given up; otherwise "abab" could not come out.
    self.append(self);
    EXPECT_STREQ(self.text(), "abab");
}

TEST(String, AssignFromNullKeepsOldText) {
    String target("old");
    // This is where assign differs from operator=, which would make the target null.
    target.assign(String());
    EXPECT_STREQ(target.text(), "old");
    String source("new");
    target.assign(source);
    EXPECT_STREQ(target.text(), "new");
    EXPECT_EQ(target.block(), source.block());
}

// Dropping the old block before taking the new one would free the only copy in a self-assignment.
// The count of 1 afterwards also shows that no extra reference was left behind.
TEST(String, AssignAndCopyToItselfKeepTheText) {
    String s("kept");
    const void* block = s.block();
    s.assign(s);
    EXPECT_STREQ(s.text(), "kept");
    EXPECT_EQ(s.block(), block);
    EXPECT_EQ(s.references(), 1);
    String& alias = s;
    s = alias;
    EXPECT_STREQ(s.text(), "kept");
    EXPECT_EQ(s.references(), 1);

    // The same hazard for a set: its list has one holder, so releasing first would destroy the
    // elements.
    StringSet set;
    set.add(String("one"));
    StringSet& same = set;
    set = same;
    ASSERT_EQ(set.count(), 1);
    EXPECT_STREQ(set.at(0).text(), "one");
    EXPECT_EQ(set.references(), 1);
}

TEST(String, Concat) {
    String disk("Disk");
    EXPECT_STREQ(concat(disk, int32_t(-5)).text(), "Disk-5");
    EXPECT_STREQ(concat(int32_t(12), disk).text(), "12Disk");
    EXPECT_STREQ(concat(String(), int32_t(0)).text(), "0");
    // The longest result: 11 characters plus the NUL fill the 12 bytes format_decimal writes to.
    // Its magnitude also has no positive int32_t counterpart, so a plain negation would overflow.
    EXPECT_STREQ(concat(String(), INT32_MIN).text(), "-2147483648");
    EXPECT_STREQ(concat(String(), INT32_MAX).text(), "2147483647");
    EXPECT_STREQ((disk + " " + String("80h")).text(), "Disk 80h");
    EXPECT_STREQ(("[" + disk).text(), "[Disk");
    EXPECT_STREQ(concat(String(), String()).text(), "");
    EXPECT_STREQ(disk.text(), "Disk");  // operands unchanged
}

// Equality takes no account of case or trailing blanks. The bytes e9 and c9 differ only in bit
// 0x20, as ASCII letter pairs do, and still count as different; "ab" against "abc" rules out
// comparing just the common prefix.
TEST(String, EqualityIsByteExact) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Yes", "yes", false}, {"yes", "yes", true}, {"yes", "yes ", false},
        {"", "", true},        {"\xe9", "\xc9", false}, {"ab", "abc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.a).equals(String(c.b)), c.equal) << c.a << "|" << c.b;
        EXPECT_EQ(String(c.a).differs(String(c.b)), !c.equal);
        EXPECT_EQ(String(c.a).equalsText(c.b), c.equal);
    }
    EXPECT_TRUE(String("x").equalsText("x"));
    EXPECT_FALSE(String("x").equalsText(nullptr));
}

// Literals here are escaped twice: "a\\nb" is the four characters a, backslash, n, b, and becomes
// three with a real line break. Four backslashes shrink to two, not one, so the result of a
// replacement is not combined again. An unknown pair such as backslash and x stays as it is.
TEST(String, TrimUnescape) {
    struct Case {
        const char* in;
        const char* set;
        const char* out;
    } cases[] = {
        {"  a\tb  ", " \t", "a\tb"},
        {"a\\nb", "", "a\nb"},
        {"\\\\\\\\", "", "\\\\"},
        {"\\\\n", "", "\\\n"},       // the pair's second backslash still combines with n
        {"a\\tb\\n\\t", "", "a\tb\n\t"},
        {"\\n\\n", "", "\n\n"},
        {"\\", "", "\\"},
        {"  \\n  ", " ", "\n"},      // trimming comes first
        {"xxaxx", "x", "a"},
        {"xxxx", "x", ""},
        {"  a  ", "", "  a  "},
        {"\\x", "", "\\x"},
    };
    for (const Case& c : cases) {
        String s(c.in);
        s.trimUnescape(c.set);
        EXPECT_EQ(str(s), c.out) << c.in;
        EXPECT_EQ(s.length(), int32_t(std::strlen(c.out)));
    }
    String null;
    null.trimUnescape(" ");
    // Trimming must not turn a null String into an empty block.
    EXPECT_TRUE(null.isNull());
}

// The block has two holders when b is trimmed, so the edit has to happen in a copy.
TEST(String, TrimUnescapeLeavesOtherHoldersAlone) {
    String a("  x  ");
    String b(a);
    b.trimUnescape(" ");
    EXPECT_STREQ(a.text(), "  x  ");
    EXPECT_STREQ(b.text(), "x");
}

TEST(StringSet, NullSet) {
    StringSet set;
    EXPECT_EQ(set.count(), 0);
    EXPECT_TRUE(set.at(0).isNull());
    EXPECT_STREQ(set.join().text(), "");
    EXPECT_TRUE(set.slice(0, 0).isNull());
    int calls = 0;
    // With a count of 0 the loop ends before the null block is touched.
    set.forEach([&](const String&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(StringSet, AddKeepsOrderAndGrowsByTwenty) {
    StringSet set;
    for (int i = 0; i < 45; ++i) {
        set.add(concat(String(), int32_t(i)));
        // Room is added 20 slots at a time, and only when needed: i = 19 fills the first 20, i =
        // 20 raises the capacity to 40, and i = 44 ends at 60.
        EXPECT_EQ(set.capacity(), (i / 20 + 1) * 20);
    }
    EXPECT_EQ(set.count(), 45);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(str(set.at(i)), std::to_string(i));
    EXPECT_TRUE(set.at(-1).isNull());
    EXPECT_TRUE(set.at(45).isNull());

    String shared("s");
    set.add(shared);
    EXPECT_EQ(set.at(45).block(), shared.block());
    set.add(String());
    // A null String takes up a slot like any other. The count has to be checked as well, since
    // at(46) would also be null if the element had been dropped.
    EXPECT_EQ(set.count(), 47);
    EXPECT_TRUE(set.at(46).isNull());
}

// Unlike String, a set does not copy on write: what b adds, a sees. The inner scope shows that a
// destroyed copy gives back just its own reference.
TEST(StringSet, CopiesShareTheList) {
    StringSet a;
    a.add(String("one"));
    StringSet b(a);
    EXPECT_EQ(a.references(), 2);
    b.add(String("two"));
    EXPECT_EQ(a.count(), 2);
    {
        StringSet c = b;
        EXPECT_EQ(a.references(), 3);
    }
    EXPECT_EQ(a.references(), 2);
}

TEST(StringSet, ElementsOutliveTheSet) {
    String kept;
    {
        StringSet set;
        set.add(String("survivor"));
        // kept holds its own reference to the text, so destroying the set lowers the count from 2
        // to 1 and the text remains.
        kept = set.at(0);
    }
    EXPECT_STREQ(kept.text(), "survivor");
    EXPECT_EQ(kept.references(), 1);
}

TEST(StringSet, FromTexts) {
    // The null pointer in the middle ends the list when there is no limit, so "d" is not reached;
    // a limit of 2 stops earlier still.
    const char* texts[] = {"a", "b", "c", nullptr, "d"};
    EXPECT_EQ(items(StringSet::fromTexts(texts, -1)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(items(StringSet::fromTexts(texts, 2)), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(StringSet::fromTexts(texts, 0).isNull());
    EXPECT_TRUE(StringSet::fromTexts(nullptr, -1).isNull());
}

// Neighbouring delimiters and those at the ends produce no empty pieces: "a,b;;c" gives three.
// With no delimiters the whole text is one run.
TEST(StringSet, Split) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> pieces;
    } cases[] = {
        {"  one two   three ", " ", {"one", "two", "three"}},
        {"", " ", {}},
        {"   ", " ", {}},
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {"whole", "", {"whole"}},
        {"x", " ", {"x"}},
    };
    for (const Case& c : cases) {
        StringSet set;
        set.split(String(c.text), c.delimiters);
        EXPECT_EQ(items(set), c.pieces) << c.text;
    }
    StringSet set;
    set.split(String(), " ");
    // Splitting a null String finds no run, so no list is created.
    EXPECT_TRUE(set.isNull());

    // split appends to what the set holds.
    set.add(String("first"));
    set.split(String("b c"), " ");
    EXPECT_EQ(items(set), (std::vector<std::string>{"first", "b", "c"}));
    // join puts nothing between the elements, so splitting and joining does not restore the
    // delimiters.
    EXPECT_STREQ(set.join().text(), "firstbc");
}

// A range that does not fit is refused, not cut short: with 3 elements, (2, 2) would need index 3
// and gives a null set. Starting at 3 fails even for 0 elements.
TEST(StringSet, Slice) {
    const char* texts[] = {"a", "b", "c"};
    StringSet set = StringSet::fromTexts(texts, 3);
    struct Case {
        int32_t first, number;
        bool null;
        std::vector<std::string> pieces;
    } cases[] = {
        {1, 2, false, {"b", "c"}}, {0, 3, false, {"a", "b", "c"}}, {2, 2, true, {}},
        {-1, 1, true, {}},         {0, 4, true, {}},              {3, 0, true, {}},
        {0, -1, true, {}},         {2, 1, false, {"c"}},
    };
    for (const Case& c : cases) {
        StringSet s = set.slice(c.first, c.number);
        EXPECT_EQ(s.isNull(), c.null) << c.first << "," << c.number;
        EXPECT_EQ(items(s), c.pieces) << c.first << "," << c.number;
    }
    // The slice has a list of its own, but its elements share their blocks with the original set.
    EXPECT_EQ(set.slice(1, 1).at(0).block(), set.at(1).block());
    EXPECT_TRUE(StringSet().slice(0, 0).isNull());
}

}  // namespace
