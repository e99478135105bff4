#include "config/result.h"

#include <gtest/gtest.h>

#include <string>

#include "config/cli.h"
#include "tests/support/catalogue.h"
#include "tests/support/scripted_port.h"

namespace {

// The message is the reason's text and the lines below it, formatted with the arguments
// in the order they were given; a text whose conversions do not match stays as it stands
// rather than reading the wrong argument.
TEST(ResultMessage, LinesAndArgumentsInOrder) {
    test_support::TestCatalogues texts({{"room", "%d needed, %d free"},
                                        {"named", "File %s (%d)"},
                                        {"tail", "Aborted."},
                                        {"plain", "No disk."}});
    struct Case {
        Result result;
        const char* message;
    } cases[] = {
        {Result::failed("room").number(204).number(-3), "204 needed, -3 free"},
        {Result::failed("room").number(1).number(2).then("tail").centred(), "\x03" "1 needed, 2 free\n\x03" "Aborted."},
        {Result::failed("named").text("a.arh").number(7), "File a.arh (7)"},
        {Result::failed("named").number(7).text("a.arh"), "File %s (%d)"},  // kinds out of order
        {Result::failed("room").number(1), "%d needed, %d free"},           // one missing
        {Result::failed("plain").number(9).text("extra"), "No disk."},      // extras ignored
        {Result::failed("missing.key"), ""},
        {Result::done(), ""},
        {Result::stopped(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(result_message(texts, c.result), c.message) << c.result.reason();
}

TEST(ResultMessage, BiosStatusIsKeptAndShown) {
    test_support::TestCatalogues texts({{"wfail", "Write failed (%d)."}});
    const Result r = Result::failed("wfail").status(0x80);
    EXPECT_EQ(r.bios(), 0x80);
    EXPECT_EQ(r.number_at(0), 0x80);
    EXPECT_EQ(result_message(texts, r), "Write failed (128).");
    EXPECT_EQ(Result::failed("wfail").bios(), 0);
}

// Only a failure the user has not been told of is shown, once, as an error.
TEST(ResultReport, TellsAnUntoldFailureOnly) {
    test_support::TestCatalogues texts({{"why", "Because."}});
    for (const Result& quiet : {Result::done(), Result::stopped(), Result::failed("why").told()}) {
        test_support::ScriptedPort user;
        user.speak_from(texts);
        tell_failure(user, quiet);
        EXPECT_TRUE(user.shown.empty());
    }
    test_support::ScriptedPort user;
    user.speak_from(texts);
    EXPECT_TRUE(tell_failure(user, Result::failed("why")).was_told());
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].text, "Because.");
    EXPECT_EQ(user.shown[0].flags, mfError | mfOKButton);
}

TEST(ResultExitStatus, OnlyDoneSucceeds) {
    EXPECT_EQ(cli::exit_status(Result::done()), cli::kExitOk);
    EXPECT_EQ(cli::exit_status(Result::stopped()), cli::kExitFailed);
    EXPECT_EQ(cli::exit_status(Result::failed("x").told()), cli::kExitFailed);
}

}  // namespace
