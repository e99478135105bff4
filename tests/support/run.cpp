/*
 * Runs a child process with its standard streams on pipes, feeding and draining them in one poll
 * loop until both outputs end or the deadline passes. run_setup and run_shell build an argument
 * list for run_program, and have_tool asks the shell through run_shell. A failure before the child
 * exists returns the default result, with status -1.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "tests/support/scratch.h"

extern char** environ;

namespace test_support {

namespace {

// An end still at -1 was never opened, so this also cleans up when only some of the pipes could be
// made.
void close_both(int p[2]) {
    if (p[0] >= 0) ::close(p[0]);
    if (p[1] >= 0) ::close(p[1]);
}

// The monotonic clock keeps the deadline steady when the wall clock is changed.
double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    if (argv.empty()) return result;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec drops the child's spare pipe ends; the copies dup2 makes do not carry the
    // flag. Without it the child would hold the write end of its own input and never see that
    // input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        close_both(in), close_both(out), close_both(err);
        return result;
    }
    // Everything the child needs is prepared before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = strchr(*e, '=');
        const std::string name(*e, eq ? size_t(eq - *e) : strlen(*e));
        bool replaced = false;
        // The comparison includes the equals sign, so only a whole name matches: the option TZ=UTC
        // replaces TZ but leaves TZDIR alone.
        for (const std::string& o : options.env) replaced = replaced || o.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) env.push_back(*e);
    }
    for (const std::string& o : options.env) env.push_back(o);
    // Both lists point into the strings of argv and env, so neither may change from here to the
    // exec.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        close_both(in), close_both(out), close_both(err);
        return result;
    }
    if (pid == 0) {
        // _exit skips the exit handlers and stream buffers copied from the test process. The
        // caller sees 126 for a failed chdir and 127 for a failed exec as ordinary exit statuses.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Writing to a child that has closed its input must fail with an error here, not kill the test
    // process.
    signal(SIGPIPE, SIG_IGN);
    int inFd = in[1];
    size_t written = 0;
    if (options.input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    std::string* sinks[2] = {&result.out, &result.err};
    int fds[2] = {out[0], err[0]};
    const double deadline = now() + options.timeoutSeconds;
    bool killed = false;
    // Both outputs are drained together, because a child blocked on one full pipe would never
    // finish the other. The loop waits for the pipes to end, not for the child, so a descendant
    // holding one open keeps it running until the deadline.
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd p[3];
        int n = 0;
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) p[n++] = pollfd{fds[i], POLLIN, 0};
        if (inFd >= 0) p[n++] = pollfd{inFd, POLLOUT, 0};
        const int left = int((deadline - now()) * 1000);
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(p, nfds_t(n), left) < 0 && errno != EINTR) break;
        for (int k = 0; k < n; ++k) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report only a hang-up,
            // and the read then returns 0 and retires the descriptor.
            if (!p[k].revents) continue;
            if (p[k].fd == inFd) {
                ssize_t w = ::write(inFd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += size_t(w);
                // A write error means the rest of the input is dropped without failing the run.
                // After the last byte, closing the pipe is what gives the child its end of input.
                if (w < 0 || written == options.input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if (p[k].fd != fds[i]) continue;
                char buf[8192];
                ssize_t r = ::read(fds[i], buf, sizeof buf);
                if (r > 0) {
                    sinks[i]->append(buf, size_t(r));
                } else if (r == 0 || errno != EINTR) {
                    ::close(fds[i]);
                    fds[i] = -1;
                }
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    if (inFd >= 0) ::close(inFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL at the deadline gives 128 + 9 = 137.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
    if (killed) result.err += "\n[test support: killed after " + std::to_string(options.timeoutSeconds) + " s]\n";
    return result;
}

RunResult run_setup(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> argv{setup_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, options);
}

RunResult run_shell(const std::string& command, const RunOptions& options) {
    return run_program({"/bin/sh", "-c", command}, options);
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool have_tool(const std::string& name) {
    return run_shell("command -v " + shell_quote(name) + " >/dev/null 2>&1").status == 0;
}

void append_words(std::vector<std::string>& argv, const std::string& words) {
    std::istringstream in(words);
    for (std::string w; in >> w;) argv.push_back(w);
}

}  // namespace test_support
