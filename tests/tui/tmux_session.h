#pragma once
// Test support: a program in a tmux pane of its own (80 x 25), driven by keys and read
// back as screen text.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace tmux_test {

// Runs a shell command and returns its standard output.
inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// `s` as one shell word.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline bool tmux_missing() { return run("command -v tmux").empty(); }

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
    void start(const std::string& cmd) {
        run(tmux_ + "new-session -d -s t -x 80 -y 25 -e LANG=C.UTF-8 " +
            quote(cmd + "; echo $? > " + quote(rc_)));
    }
    std::string screen() { return run(tmux_ + "capture-pane -p -t t 2>/dev/null"); }
    void keys(const std::string& k) {
        // The screen may show a window a moment before it takes keys.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        run(tmux_ + "send-keys -t t " + k);
        // A lone Esc is only known after the toolkit's key timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(k == "Escape" ? 500 : 150));
    }
    bool waitFor(const std::string& text, int seconds = 5) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return false;
    }
    // The exit status once the program has ended, or -1.
    int exitStatus(int seconds = 5) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream in(rc_);
            int rc;
            if (in >> rc) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    std::string tmux_, rc_;
};

}  // namespace tmux_test
