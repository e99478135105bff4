// The command-line layer: option tables, the terminal as the user, the JSON writer.
#include "config/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/catalog.h"
#include "config/json.h"
#include "shell/terminal_user.h"
#include "tests/support/catalogue.h"

namespace {

using cli::OptionKind;

// The table the parser checks words against. The last field of "--name" is its short form, "-n".
// The shared index entry adds "--index", which accepts 0 to 7 in the cases below.
const cli::Option kOptions[] = {
    {"--json", OptionKind::kFlag, nullptr, "as JSON"},
    {"--track", OptionKind::kChoice, "0|1", "the track"},
    {"--name", OptionKind::kText, "TEXT", "a name", 0, 0, 'n'},
    cli::kIndexOption,
    cli::kEndOfOptions,
};

int ran = 0;
// The comma operator counts the call and then yields 0, so the counter never becomes the exit
// status.
int count_run(cli::Invocation&) { return ++ran, 0; }

// The minimum number of operands is left at zero, so "tool" alone is accepted, while in "tool a b"
// the second word is one too many.
const cli::Command kTool = {.name = "tool", .run = count_run, .summary = "a test command",
                              .options = kOptions, .operands = "[WORD]", .max_operands = 1};
// Minimum and maximum are both 1: leaving FILE out is a usage error.
const cli::Command kSub = {.name = "sub", .run = count_run, .summary = "one of two",
                             .operands = "FILE", .min_operands = 1, .max_operands = 1};
const cli::Command* const kSubs[] = {&kSub, nullptr};
// A group has no run function of its own; it needs one of its subcommands as the next word.
const cli::Command kGroup = {.name = "group", .summary = "with subcommands", .subcommands = kSubs};

struct ParseCase {
    std::vector<std::string> words;
    const char* error;  // the start of the reason; nullptr: accepted
};

TEST(CommandLine, ChecksEveryWordAgainstTheTable) {
    const auto programOption = [](const std::string& n) { return n == "--disk"; };
    const ParseCase cases[] = {
        {{"tool"}, nullptr},
        {{"tool", "--json", "--track", "1", "--index=7", "-n", "x", "word"}, nullptr},
        {{"tool", "--", "--json"}, nullptr},
        {{"tool", "--bogus"}, "setup: tool: unknown option '--bogus'"},
        {{"tool", "--disk", "a.img"}, "setup: tool: '--disk' is an option of setup itself"},
        {{"tool", "--track", "2"}, "setup: tool: bad value '2' for '--track' (expected 0 or 1)"},
        {{"tool", "--index", "8"}, "setup: tool: bad value '8' for '--index' (expected a number from 0 to 7)"},
        {{"tool", "--index", "-1"}, "setup: tool: bad value '-1'"},
        {{"tool", "--index", "1x"}, "setup: tool: bad value '1x'"},
        {{"tool", "--index", ""}, "setup: tool: bad value ''"},
        {{"tool", "--index"}, "setup: tool: option '--index' needs a value"},
        {{"tool", "--json=yes"}, "setup: tool: option '--json' takes no value"},
        {{"tool", "a", "b"}, "setup: tool: unexpected word 'b'"},
        {{"group"}, "setup: group: a command is missing"},
        {{"group", "nope"}, "setup: group: unknown command 'nope'"},
        {{"group", "sub"}, "setup: group sub: FILE expected"},
        {{"group", "sub", "f"}, nullptr},
    };
    for (const ParseCase& c : cases) {
        std::string joined;
        for (const std::string& w : c.words) joined += w + " ";
        cli::Args args;
        const cli::Command* chosen = nullptr;
        std::string error;
        const cli::Command& top = c.words[0] == "group" ? kGroup : kTool;
        int r = cli::parse_command_words(config::Catalogues{}, "setup", top, c.words, &args, &chosen, &error, programOption);
        if (!c.error) {
            EXPECT_EQ(r, cli::kExitOk) << joined << error;
            continue;
        }
        EXPECT_EQ(r, cli::kExitUsage) << joined;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << joined << "\n" << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(CommandLine, ValuesAreReadBack) {
    cli::Args args;
    const cli::Command* chosen = nullptr;
    std::string error;
    ASSERT_EQ(cli::parse_command_words(config::Catalogues{}, "setup", kTool, {"tool", "--index", "3", "--name=a b", "--json", "w"}, &args,
                                         &chosen, &error),
              cli::kExitOk);
    EXPECT_TRUE(args.has("--json"));
    EXPECT_FALSE(args.has("--track"));
    EXPECT_EQ(args.number("--index", 0), 3);
    EXPECT_EQ(args.text("--name"), "a b");
    EXPECT_EQ(args.text("--track", "0"), "0");
    EXPECT_EQ(args.operands(), std::vector<std::string>{"w"});

    ASSERT_EQ(cli::parse_command_words(config::Catalogues{}, "setup", kGroup, {"group", "sub", "-h"}, &args, &chosen, &error), 0);
    EXPECT_TRUE(args.help_asked());
    EXPECT_EQ(chosen, &kSub);
    EXPECT_EQ(args.who(), "group sub");
}

TEST(CommandLine, HelpNamesOptionsAndExitStatuses) {
    const std::string help = cli::command_help(config::Catalogues{}, kTool, "tool", "setup");
    for (const char* part : {"usage: setup [OPTIONS] tool [--json] [--track 0|1] [--name TEXT] [--index N] [WORD]",
                             "  -n, --name TEXT", "  -h, --help", "exit status: 0 success, 1 a reported failure, 2 a usage error"})
        EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
    const std::string group = cli::command_help(config::Catalogues{}, kGroup, "group", "setup");
    EXPECT_NE(group.find("  sub FILE"), std::string::npos) << group;
    for (const std::string& text : {help, group}) {
        EXPECT_EQ(text.find(" \n"), std::string::npos) << "trailing blank:\n" << text;
    }
}

// Reads a stream back from its start. The flush and rewind are required between writing and
// reading the same stream; afterwards the position is at the end.
std::string written(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s += char(c);
    return s;
}

// UTF-8 reads back as its characters; bytes that are no UTF-8 keep their Latin-1 reading.
int fail_with_key(cli::Invocation& call) {
    return call.fail_keys("CLI.testfail", "there is no partition %ld (see %s)", "CLI.testtail", "nothing was written", 7L,
                          "ptable");
}
const cli::Command kFailing = {.name = "failing", .run = fail_with_key, .summary = "fails"};

// A catalogue text is a format a user may edit: it is used where it takes the arguments
// as given, and one that does not gives way to the English instead of reaching printf.
// The part behind "; " is a text of its own, not a format.
TEST(CommandLine, FailuresTakeTheCatalogueTextOnlyWhereItFits) {
    const char* english = "setup: failing: there is no partition 7 (see ptable); nothing was written\n";
    const struct {
        const char* text;
        const char* tail;
        const char* shown;
    } cases[] = {
        {"", "", english},
        {"es gibt keine Partition %ld (siehe %s)", "nichts wurde geschrieben",
         "setup: failing: es gibt keine Partition 7 (siehe ptable); nichts wurde geschrieben\n"},
        {"L\x94schen %d: %s", "%s %n", "setup: failing: L\xc3\xb6schen 7: ptable; %s %n\n"},  // code page 437
        {"", "nichts", "setup: failing: there is no partition 7 (see ptable); nichts\n"},
        {"Partition %s (%s)", "", english},    // a number where the text wants a string
        {"Partition %ld %s %d", "", english},  // one conversion too many
        {"Partition %ld %n", "", english},
        {"Partition %*d %s", "", english},
    };
    test_support::TestCatalogues catalogues;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        catalogues.set("CLI.testfail", c.text);
        catalogues.set("CLI.testtail", c.tail);
        shell::TerminalUser user(true, stdin, stderr, false, "setup");
        user.speak_from(catalogues);
        testing::internal::CaptureStderr();
        const int status = cli::run_command_words(kFailing, {"failing"}, user);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
        EXPECT_EQ(status, cli::kExitFailed);
    }
}

TEST(CommandLine, ProgramNameComesFromArgvZero) {
    const struct {
        const char* argv0;
        const char* name;
    } cases[] = {
        {"setup", "setup"},
        {"/usr/local/bin/varek-setup", "varek-setup"},
        {"./build/dist/setup", "setup"},
        {"dir/", "setup"},
        {"", "setup"},
        {nullptr, "setup"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::program_name_of(c.argv0), c.name) << (c.argv0 ? c.argv0 : "null");
}

// Every line a run prints names the program as that run was started: the command's own
// failure, what it tells its port, a usage error and the help.
int tell_then_fail(cli::Invocation& call) {
    call.user.report("looked");
    return call.fail("no partition %d", 7);
}
const cli::Command kTelling = {.name = "telling", .run = tell_then_fail, .summary = "tells", .max_operands = 0};

TEST(CommandLine, ARunSpeaksWithTheNameItWasStartedBy) {
    config::Places places;
    places.name = "varek-setup";
    const std::vector<std::string> noNames;
    shell::TerminalUser user(true, stdin, stderr, false, places.name);
    const cli::RunWith with{user, places, noNames};
    const struct {
        std::vector<std::string> words;
        int status;
        const char* shown;
    } cases[] = {
        {{"telling"}, cli::kExitFailed, "varek-setup: telling: looked\nvarek-setup: telling: no partition 7\n"},
        {{"telling", "x"},
         cli::kExitUsage,
         "varek-setup: telling: unexpected word 'x' (see 'varek-setup telling --help')\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(cli::run_command_words(kTelling, c.words, with), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
    }
    EXPECT_EQ(cli::command_help(config::Catalogues{}, kTelling, "telling", places.name).rfind("usage: varek-setup [OPTIONS] telling", 0), 0u);
}

TEST(JsonWriter, Utf8GoesOutAsItsCodePoints) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Gr\xc3\xbc\xc3\x9f" "e", "\"Gr\\u00fc\\u00dfe\""},
        {"\xe2\x82\xac", "\"\\u20ac\""},
        {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},
        {"\xc3", "\"\\u00c3\""},               // cut short
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},    // overlong
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
        {"\x81x", "\"\\u0081x\""},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::json_quote(c.in), c.out) << c.in;
}

// Each member of the top-level array gets its own line, indented by two blanks, while objects
// nested in it stay on that line.
TEST(JsonWriter, OneLinePerTopLevelMemberAndOneEscaping) {
    FILE* f = std::tmpfile();
    {
        // The writer lives in an inner block, so it is already destroyed when the file is read and
        // compared.
        cli::JsonWriter out(f);
        out.begin_array();
        out.begin_object().field("a", 1).field("s", std::string("q\"\\\x01\xe9\x7f")).null_field("n").end_object();
        out.begin_object().key("o").begin_object().field("t", true).end_object().end_object();
        out.end_array();
    }
    EXPECT_EQ(written(f),
              "[\n  {\"a\": 1, \"s\": \"q\\\"\\\\\\u0001\\u00e9\x7f\", \"n\": null},\n"
              "  {\"o\": {\"t\": true}}\n]\n");
    std::fclose(f);
    f = std::tmpfile();
    {
        cli::JsonWriter out(f);
        // An empty array is closed on the same line, without the line break that precedes a
        // member.
        out.begin_array().end_array();
    }
    EXPECT_EQ(written(f), "[]\n");
    std::fclose(f);
}

struct AnswerCase {
    const char* name;
    bool yes, interactive;
    const char* input;
    uint16_t flags;
    int result;
    bool refused;
    const char* shown;  // part of what goes to standard error
};

TEST(TerminalUser, AnswersQuestionsAsScriptsExpect) {
    const AnswerCase cases[] = {
        {"--yes", true, false, "", mfConfirmation | mfYesNo, cmYes, false, "--yes: yes"},
        {"no terminal", false, false, "y\n", mfConfirmation | mfYesNo, cmCancel, true, "pass --yes"},
        {"typed y", false, true, "y\n", mfConfirmation | mfYesNo, cmYes, false, "[y/n]"},
        {"typed n", false, true, "n\n", mfConfirmation | mfYesNo, cmNo, false, "[y/n]"},
        {"end of input", false, true, "", mfConfirmation | mfYesNo, cmCancel, false, "[y/n]"},
        {"OK or Cancel", true, false, "", mfWarning | mfOKButton | mfCancelButton, cmOK, false, "--yes"},
        {"a report", false, false, "", mfError | mfOKButton, cmOK, false, "line one"},
        // A question whose yes destroys the only copy of something: only a person answers.
        {"by hand, --yes", true, false, "y\n", mfWarning | mfYesNo | mfByHand, cmCancel, true, "--yes does not answer"},
        {"by hand, typed y", true, true, "y\n", mfWarning | mfYesNo | mfByHand, cmYes, false, "[y/n]"},
        {"by hand, typed n", false, true, "n\n", mfWarning | mfYesNo | mfByHand, cmNo, false, "[y/n]"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* in = std::tmpfile();
        FILE* err = std::tmpfile();
        std::fputs(c.input, in);
        std::rewind(in);
        shell::TerminalUser user(c.yes, in, err, c.interactive, "setup");
        user.set_subject("disk 0 (hd.img)");
        EXPECT_EQ(user.message("line one\n\nline\ntwo  ", c.flags), c.result);
        EXPECT_EQ(user.question_refused(), c.refused);
        const std::string shown = written(err);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        EXPECT_EQ(shown.rfind("setup: disk 0 (hd.img): line one\nsetup: disk 0 (hd.img): line two\n", 0), 0u)
            << shown;
        if (!c.interactive) {
            EXPECT_EQ(shown.find(" \n"), std::string::npos) << shown;
        }
        std::fclose(in);
        std::fclose(err);
    }
}

TEST(TerminalUser, ChoiceTakesTheDefaultWithYesAndAnyNumberOnATerminal) {
    const char* items[] = {"~T~rack 0", "Track 1"};
    FILE* in = std::tmpfile();
    FILE* err = std::tmpfile();
    std::fputs("2\n\n", in);
    std::rewind(in);
    shell::TerminalUser typed(false, in, err, true, "setup");
    EXPECT_EQ(typed.choose("Track", items, 2, 0), 1);
    EXPECT_EQ(typed.choose("Track", items, 2, 0), 0);
    EXPECT_EQ(typed.choose("Track", items, 2, 0), -1) << "end of input";
    shell::TerminalUser yes(true, in, err, false, "setup");
    EXPECT_EQ(yes.choose("Track", items, 2, 1), 1);
    shell::TerminalUser script(false, in, err, false, "setup");
    EXPECT_EQ(script.choose("Track", items, 2, 1), -1);
    EXPECT_TRUE(script.question_refused());
    EXPECT_EQ(written(err).find('~'), std::string::npos);
    std::fclose(in);
    std::fclose(err);
}

TEST(TerminalUser, TypedQuestionsTakeDefaultsWithYesAndWhatIsTypedOnATerminal) {
    const char* items[] = {"From a file", "Standard MBR"};
    struct Case {
        const char* name;
        bool yes, interactive;
        const char* input;
        Question::Kind kind;
        bool byHand, yesIsSafe;
        const char* preset;  // a text's default
        int size;
        bool given, cancelled, refused;
        long number;
        const char* text;
        const char* shown;  // part of what goes to standard error
    } cases[] = {
        {"number, --yes", true, false, "", Question::kNumber, false, false, "", 0, true, false, false, 32, "", "--yes: the default: 32"},
        {"number, no terminal", false, false, "5\n", Question::kNumber, false, false, "", 0, false, false, true, 32, "", "pass --yes to take the default"},
        {"number in hex", false, true, "0x10\n", Question::kNumber, false, false, "", 0, true, false, false, 16, "", "[1-63, Enter for 32]"},
        {"number out of range, then in", false, true, "64\nx\n7\n", Question::kNumber, false, false, "", 0, true, false, false, 7, "", "[1-63"},
        {"number, Enter", false, true, "\n", Question::kNumber, false, false, "", 0, true, false, false, 32, "", "[1-63"},
        {"number, end of input", false, true, "", Question::kNumber, false, false, "", 0, false, true, false, 32, "", "[1-63"},
        {"text without a default, --yes", true, false, "", Question::kText, false, false, "", 0, false, false, true, 0, "", "pass --yes"},
        {"text typed", false, true, "hd1.bin \n", Question::kText, false, false, "", 260, true, false, false, 0, "hd1.bin", "> "},
        {"text too long, then short", false, true, "hdold00_1.bin\nhd1.bin\n", Question::kText, false, false, "", 8, true, false, false, 0, "hd1.bin", "> "},
        {"text, Enter keeps the default", false, true, "\n", Question::kText, false, false, "hd0.bin", 0, true, false, false, 0, "hd0.bin", "Enter for hd0.bin"},
        // A choice answered by hand only: --yes does not pick a way to write the disk.
        {"by hand, --yes", true, false, "2\n", Question::kChoice, true, false, "", 0, false, false, true, 0, "", "--yes does not answer"},
        {"by hand, typed 2", true, true, "2\n", Question::kChoice, true, false, "", 0, true, false, false, 1, "", "2. Standard MBR"},
        {"choice cancelled", false, true, "", Question::kChoice, false, false, "", 0, false, true, false, 0, "", "[1-2"},
        {"yes/no whose yes loses nothing, Enter", false, true, "\n", Question::kYesNo, false, true, "", 0, true, false, false, 0, "", "[y/n]"},
        {"yes/no, no terminal", false, false, "", Question::kYesNo, false, true, "", 0, false, false, true, 0, "", "pass --yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* in = std::tmpfile();
        FILE* err = std::tmpfile();
        std::fputs(c.input, in);
        std::rewind(in);
        shell::TerminalUser user(c.yes, in, err, c.interactive, "setup");
        Question q;
        q.kind = c.kind;
        q.text = "How?";
        q.byHand = c.byHand;
        q.yesIsSafe = c.yesIsSafe;
        q.minimum = 1;
        q.maximum = 63;
        q.initial = c.kind == Question::kNumber ? 32 : 0;
        q.initialText = c.preset;
        q.size = c.size;
        q.items = items;
        q.count = 2;
        const Answer a = user.ask(q);
        EXPECT_EQ(a.given, c.given);
        EXPECT_EQ(a.cancelled, c.cancelled);
        EXPECT_EQ(user.question_refused(), c.refused);
        if (c.kind == Question::kText) EXPECT_EQ(a.text, c.given ? c.text : c.preset);
        else if (c.kind == Question::kYesNo) EXPECT_EQ(a.yes, c.yesIsSafe);
        else EXPECT_EQ(a.number, c.number);
        const std::string shown = written(err);
        EXPECT_NE(shown.find("setup: How?"), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        std::fclose(in);
        std::fclose(err);
    }
}

TEST(TerminalUser, CatalogueBytesBecomeUtf8) {
    // 0x94 is o-umlaut in code page 437 (the default without a CodePage entry).
    const config::Catalogues none{};
    EXPECT_EQ(shell::terminal_text(none, "\x03L\x94schen\tja\n"), "L\xc3\xb6schen ja\n");
}

}  // namespace
