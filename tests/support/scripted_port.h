#pragma once
// Test support: a scripted user. It records every message, choice and progress report a
// task makes, and answers from a script: the commands for the message boxes in order
// (cmOK for a box with OK, else cmCancel, once the script is used up), the indices for
// the choices (-1 once used up), and the answers of the typed questions (once used up,
// as the box or the choice they come closest to).
#include <deque>
#include <string>
#include <vector>

#include "config/user_port.h"

namespace test_support {

class ScriptedPort : public UserPort {
public:
    struct Shown {
        std::string text;
        uint16_t flags;
        MessageRect bounds;  // all 0 for a box of the default size
    };

    ScriptedPort() = default;
    // A user who reads the texts of `texts`.
    explicit ScriptedPort(const config::Catalogues& texts) { speak_from(texts); }

    std::deque<int> answers;  // commands for the boxes, in order
    std::deque<int> choices;  // indices for the choices
    std::deque<Answer> replies;  // answers of the typed questions
    int stopAfterReports = -1;  // stop_requested turns true after this many progress reports

    std::vector<Shown> shown;
    std::vector<std::string> chooseTitles;
    std::vector<std::string> asked;  // the keys of the typed questions
    std::vector<int> percents;
    std::string lastStatus;

    int message(const char* text, uint16_t flags) override { return message_in(MessageRect{0, 0, 0, 0}, text, flags); }
    int message_in(const MessageRect& bounds, const char* text, uint16_t flags) override {
        shown.push_back({text ? text : "", flags, bounds});
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return (flags & mfOKButton) ? cmOK : cmCancel;
    }
    int choose(const char* title, const char* const*, int, int) override {
        chooseTitles.push_back(title ? title : "");
        if (choices.empty()) return -1;
        const int c = choices.front();
        choices.pop_front();
        return c;
    }
    Answer ask(const Question& q) override {
        asked.push_back(q.key ? q.key : "");
        if (replies.empty()) return UserPort::ask(q);
        const Answer a = replies.front();
        replies.pop_front();
        return a;
    }
    void progress(int percent, const char* status) override {
        percents.push_back(percent);
        if (status) lastStatus = status;
    }
    bool stop_requested() override { return stopAfterReports >= 0 && int(percents.size()) >= stopAfterReports; }

    // The texts shown, one per line.
    std::string texts() const {
        std::string all;
        for (const Shown& s : shown) all += s.text + "\n";
        return all;
    }
};

}  // namespace test_support
