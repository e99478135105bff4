// The port's typed questions, notices and long work as every front end gets them unless
// it answers them its own way.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "config/user_port.h"

namespace {

// Answers boxes and choices from a script and records what was shown.
struct Recorder : UserPort {
    // Replies for message(), taken from the front, one per box. Once they run out a box counts as
    // cancelled, so a test that scripts nothing plays a user who answers no box.
    std::deque<int> commands;
    int choice = -1;
    // Negative means that a stop is never requested. With 1 the request turns true after the first
    // progress report and stays true, since percents only grows.
    int stopAfter = -1;  // stop_requested turns true after this many progress reports
    std::vector<std::string> texts;
    std::vector<uint16_t> flags;
    std::vector<int> initials, percents;

    int message(const char* text, uint16_t f) override {
        texts.push_back(text);
        flags.push_back(f);
        if (commands.empty()) return cmCancel;
        const int c = commands.front();
        commands.pop_front();
        return c;
    }
    int choose(const char*, const char* const*, int, int initial) override {
        initials.push_back(initial);
        return choice;
    }
    void progress(int percent, const char*) override { percents.push_back(percent); }
    bool stop_requested() override { return stopAfter >= 0 && int(percents.size()) >= stopAfter; }
};

// Only cmYes and cmNo count as given; another command leaves given false and puts yesIsSafe into
// yes. The cmNo row sets yesIsSafe, so it shows that an explicit no beats the safe default.
TEST(UserPort, YesNoKeepsTheSafeAnswerWhenNobodyAnswers) {
    struct Case {
        int command;
        bool yesIsSafe, byHand;
        bool given, yes;
    } cases[] = {
        {cmYes, false, false, true, true},
        {cmNo, true, false, true, false},
        {cmCancel, false, false, false, false},  // Esc, end of input: no
        {cmCancel, true, false, false, true},    // where yes loses nothing, yes
        {cmOK, false, true, false, false},       // no button of the question
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Recorder port;
        port.commands = {c.command};
        Question q;
        q.text = "Go on?";
        q.type = mfWarning;
        q.yesIsSafe = c.yesIsSafe;
        q.byHand = c.byHand;
        const Answer a = port.ask(q);
        EXPECT_EQ(a.given, c.given);
        EXPECT_EQ(a.yes, c.yes);
        // A failure has to leave the test here, because flags[0] and texts[0] would not exist if
        // no box had been shown.
        ASSERT_EQ(port.flags.size(), 1u);
        EXPECT_EQ(port.flags[0], uint16_t(mfWarning | mfYesNo | (c.byHand ? mfByHand : 0)));
        EXPECT_EQ(port.texts[0], "Go on?");
    }
}

TEST(UserPort, ChoiceNumberAndTextFallBackToTheirDefaults) {
    const char* const items[] = {"one", "two", "three"};
    Recorder port;
    Question q;
    q.kind = Question::kChoice;
    q.items = items;
    q.count = 3;
    q.initial = 7;  // outside: the first item
    // The scripted choice is still -1, a cancelled list, so the 7 for three items comes back as
    // index 0, the same index that choose() was handed.
    Answer a = port.ask(q);
    EXPECT_FALSE(a.given);
    EXPECT_EQ(a.number, 0);
    EXPECT_EQ(port.initials, std::vector<int>{0});
    port.choice = 2;
    q.initial = 1;
    a = port.ask(q);
    EXPECT_TRUE(a.given);
    EXPECT_EQ(a.number, 2);
    port.choice = 3;  // beyond the items
    EXPECT_FALSE(port.ask(q).given);

    Question n;
    n.kind = Question::kNumber;
    n.minimum = 1;
    n.maximum = 63;
    n.initial = 32;
    a = port.ask(n);
    EXPECT_FALSE(a.given);
    EXPECT_EQ(a.number, 32);
    Question t;
    t.kind = Question::kText;
    t.initialText = "hd0.bin";
    a = port.ask(t);
    EXPECT_FALSE(a.given);
    EXPECT_EQ(a.text, "hd0.bin");
    EXPECT_TRUE(port.texts.empty()) << "no box asks for a number or a text";
}

TEST(UserPort, NoticesAreBoxesOfTheirKindNamingTheirSubject) {
    Recorder port;
    port.notice(Notice::kInfo, nullptr, "done");
    port.notice(Notice::kWarning, "tracks.rrl", "slot 3 is free");
    notify(port, Notice::kError, "disk 1", "status %02X at %u", 0x04, 17u);
    // A subject goes before the text with a colon and a space; without one the text stands alone.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(port.texts, (std::vector<std::string>{"done", "tracks.rrl: slot 3 is free", "disk 1: status 04 at 17"}));
    EXPECT_EQ(port.flags, (std::vector<uint16_t>{mfInformation | mfOKButton, mfWarning | mfOKButton,
                                                  mfError | mfOKButton}));
}

// Work of `steps` steps of 25 bytes each out of 100 planned, which agrees to stop when
// `agrees`, and which asks its port one question in its first step.
struct Work : LongWork {
    int steps = 4, done = 0;
    bool agrees = true;
    int stopAsked = 0;
    UserPort* seen = nullptr;
    int32_t step(int what) override {
        if (what != 0) {
            ++stopAsked;
            return agrees;
        }
        if (done == 0) {
            // Noted while the work runs, because user is null again by the time the test can look.
            seen = user;
            if (user) user->message("first", mfInformation | mfOKButton);
        }
        ++done;
        // Above 100 means finished: with steps at 4 the calls return 50, 50, 50 and 1000.
        return done == steps ? 1000 : 50;
    }
    uint64_t bytesDone() const override { return uint64_t(done) * 25; }
    uint64_t bytesPlanned() const override { return 100; }
};

TEST(UserPort, RunDrivesTheWorkAndPassesStopRequestsOn) {
    {
        Recorder port;
        Work w;
        EXPECT_TRUE(port.run(w, nullptr).ok());
        EXPECT_TRUE(w.finished());
        EXPECT_EQ(w.seen, &port) << "the work talks to the port that drives it";
        EXPECT_EQ(w.user, nullptr) << "and to none once it ended";
        EXPECT_EQ(port.texts, std::vector<std::string>{"first"});
        // The rate of the bytes, not the steps' own 50.
        EXPECT_EQ(port.percents, (std::vector<int>{24, 49, 74}));
    }
    for (bool agrees : {true, false}) {
        SCOPED_TRACE(agrees);
        Recorder port;
        // One report follows the first step, then the stop request reaches step(1). Work that
        // agrees ends there with done at 1; work that refuses goes on through all 4 steps and ends
        // ok.
        port.stopAfter = 1;
        Work w;
        w.agrees = agrees;
        const Result r = port.run(w, nullptr);
        EXPECT_EQ(r.is_stopped(), agrees);
        EXPECT_EQ(r.ok(), !agrees);
        EXPECT_EQ(w.finished(), !agrees);
        EXPECT_GE(w.stopAsked, 1);
        EXPECT_EQ(w.done, agrees ? 1 : 4);
    }
    {
        Recorder port;
        struct Failing : LongWork {
            // fail() makes progress negative in the very first step, so the run ends before a
            // progress report; the status 4 must still come out of the result as bios().
            int32_t step(int) override { return fail(Result::failed("Format.wfail").status(4)); }
        } failing;
        const Result r = port.run(failing, nullptr);
        EXPECT_TRUE(r.is("Format.wfail"));
        EXPECT_EQ(r.bios(), 4);
        EXPECT_TRUE(port.percents.empty());
    }
}

}  // namespace
