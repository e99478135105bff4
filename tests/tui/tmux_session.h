#pragma once
// Test support: a program in a tmux pane of its own (80 x 25 unless told otherwise), driven
// by keys and read back as screen text.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/run.h"

namespace tmux_test {

// Runs a shell command and returns its standard output.
inline std::string run(const std::string& cmd) { return test_support::run_shell(cmd).out; }

// `s` as one shell word.
inline std::string quote(const std::string& s) { return test_support::shell_quote(s); }

inline bool tmux_missing() { return !test_support::have_tool("tmux"); }

class Session {
public:
    // The server's socket and the file that receives the exit status live in `dir`.
    void use_directory(const std::string& dir) {
        rc_ = dir + "/rc";
        tmux_ = "tmux -S " + quote(dir + "/tmux.sock") + " -f /dev/null ";
    }
    void stop() {
        if (!tmux_.empty()) run(tmux_ + "kill-server 2>/dev/null");
    }
    // Starts the shell command `cmd` in the pane; its exit status goes to the rc file.
    void start(const std::string& cmd, int columns = 80, int rows = 25) {
        // A session of an earlier start may still be closing: a new one of the same name
        // would then be refused.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (run(tmux_ + "has-session -t t 2>/dev/null && echo up") == "up\n" &&
               std::chrono::steady_clock::now() < end) {
            run(tmux_ + "kill-session -t t 2>/dev/null");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run(tmux_ + "new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
            " -e LANG=C.UTF-8 " +
            quote(cmd + "; echo $? > " + quote(rc_)));
    }
    std::string screen() { return run(tmux_ + "capture-pane -p -t t 2>/dev/null"); }
    // Gives the pane another size (the program sees a change of the terminal's size) and
    // waits until the screen has settled.
    bool resize(int columns, int rows) {
        const std::string before = styledScreen();
        run(tmux_ + "resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
        // tmux redraws the pane at once; the program's own redraw follows its signal.
        return waitForChange(before, 3000, 10);
    }
    // Sends the keys and waits until the screen has changed and settled, so that the next
    // key meets the window the last one opened. The screen is compared with its colours,
    // so a moved focus counts as a change. A key that changes nothing is given up on
    // after `patienceMs`.
    bool keys(const std::string& k, int patienceMs = 1500) {
        const std::string before = styledScreen();
        run(tmux_ + "send-keys -t t " + k);
        return waitForChange(before, patienceMs);
    }
    // Waits for the screen to differ from `before` and then to stay the same for
    // `settleReads` reads 30 ms apart (a window is sometimes drawn in two steps).
    bool waitForChange(const std::string& before, int patienceMs = 1500, int settleReads = 3) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
        std::string last = before;
        bool changed = false;
        int same = 0;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(changed ? 30 : 10));
            std::string now = styledScreen();
            if (changed && now == last && ++same == settleReads) return true;
            if (now != last) same = 0;
            if (now != before) changed = true;
            last = now;
        }
        return changed;
    }
    // The screen with its attributes and the cursor position.
    std::string styledScreen() {
        return run(tmux_ + "capture-pane -p -e -t t 2>/dev/null \\; display -p -t t '#{cursor_x},#{cursor_y}'");
    }
    // The deadline is generous: the program starts slowly on a loaded machine.
    bool waitFor(const std::string& text, int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return false;
    }
    // The exit status once the program has ended, or -1; seconds 0 looks once.
    int exitStatus(int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            std::ifstream in(rc_);
            int rc;
            if (in >> rc) return rc;
            if (std::chrono::steady_clock::now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::string tmux_, rc_;
};

}  // namespace tmux_test
