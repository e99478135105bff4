#pragma once
// Test support: running the real program and the external tools that check its work,
// without a shell in between, with their output and exit status.
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
    int status = -1;  // exit status; 128 + signal when killed; -1 could not start
    std::string out, err;
    std::string both() const { return out + err; }
};

struct RunOptions {
    std::string cwd;                // empty: the test's own
    std::string input;              // fed to standard input, which then ends
    std::vector<std::string> env;   // NAME=VALUE, added to (or replacing in) the test's
    int timeoutSeconds = 120;       // then the program is killed
};

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});
// The built setup with these arguments.
RunResult run_setup(const std::vector<std::string>& args, const RunOptions& options = {});
// A command line for /bin/sh, for pipelines of external tools in the tests.
RunResult run_shell(const std::string& command, const RunOptions& options = {});

// Appends the blank-separated words of `words` to `argv` (command lines written as one
// string in the tests; no quoting).
void append_words(std::vector<std::string>& argv, const std::string& words);

// `s` as one shell word.
std::string shell_quote(const std::string& s);
// True when the tool is found on PATH.
bool have_tool(const std::string& name);

}  // namespace test_support
