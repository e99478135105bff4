// The text interface's port while there is no desktop: it speaks through the run's other
// port, and without one leaves questions unanswered.
#include <gtest/gtest.h>

#include "controls/dialog_port.h"
#include "tests/support/scripted_port.h"

namespace {

// The first step reports and returns 50, an ordinary percentage; the second returns 1000, which is
// above 100 and so ends the work as finished.
struct Work : LongWork {
    int done = 0;
    int32_t step(int) override {
        if (done == 0 && user) user->report("started");
        return ++done == 2 ? 1000 : 50;
    }
};

TEST(DialogPort, WithoutADesktopTheRunsOtherPortSpeaks) {
    test_support::ScriptedPort terminal;
    terminal.answers = {cmYes};
    terminal.choices = {1};
    tv::DialogPort port{&terminal};
    EXPECT_EQ(port.message("Go on?", mfConfirmation | mfYesNo), cmYes);
    const char* const items[] = {"a", "b"};
    EXPECT_EQ(port.choose("Which?", items, 2, 0), 1);
    notify(port, Notice::kWarning, "tracks.rrl", "slot %d is free", 3);
    Question q;
    q.kind = Question::kNumber;
    q.key = "reserved";
    q.initial = 32;
    // The scripted 7 differs from the question's initial 32, so the result shows that the
    // terminal's reply came back and not the default.
    terminal.replies = {Answer{true, false, false, 7, "", {}}};
    EXPECT_EQ(port.ask(q).number, 7);
    Work w;
    EXPECT_TRUE(port.run(w, "moving").ok());
    EXPECT_EQ(terminal.texts(), "Go on?\ntracks.rrl: slot 3 is free\nstarted\n");
    EXPECT_EQ(terminal.asked, std::vector<std::string>{"reserved"});
    // Only the 50 arrives as progress; the closing 1000 is not passed on as a percentage.
    EXPECT_EQ(terminal.percents, std::vector<int>{50});
}

TEST(DialogPort, WithoutADesktopOrAnotherPortQuestionsStayUnanswered) {
    tv::DialogPort port;
    EXPECT_EQ(port.message("Go on?", mfConfirmation | mfYesNo), cmCancel);
    // A Cancel button makes the box a question, so OK beside it is not assumed.
    EXPECT_EQ(port.message("Sure?", mfWarning | mfOKButton | mfCancelButton), cmCancel);
    EXPECT_EQ(port.message("Done.", mfInformation | mfOKButton), cmOK);
    const char* const items[] = {"a", "b"};
    // The initial item 1 is not taken as the answer: -1 says that nobody chose.
    EXPECT_EQ(port.choose("Which?", items, 2, 1), -1);
    Question q;
    q.text = "Write?";
    const Answer a = port.ask(q);
    // `given` tells a missing answer from a "no", since `yes` is false in both cases.
    EXPECT_FALSE(a.given);
    EXPECT_FALSE(a.yes);
}

}  // namespace
