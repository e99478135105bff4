#pragma once
// Subcommands of setup: the same tasks as the menus, for scripts.
// Each gets the words after its name (argv[0] is the subcommand's own name) with the
// global options (--dir, --disk, --host, ...) already taken out and applied. It returns
// the exit status: 0 success, 1 a reported failure, 2 a usage error.

#include <string>
#include <vector>

namespace shell {

using CommandFn = int (*)(int argc, char** argv);

struct Command {
    const char* name;
    CommandFn run;
    const char* usage;  // one line for --help
    // A plain file tool (such as the archive tool) runs at once in the user's directory;
    // every other command runs after the start-up, in the program directory, in place of
    // the user interface. Relative paths among its words are made absolute by user_path.
    bool plain_tool = false;
    // The words a task accepts, checked before the start-up touches anything:
    // "--flag", "--opt=N" (digits), "--opt=a|b" (one of), "--opt=*" (any value), and
    // "ARG?" for one optional word that is not an option.
    const char* accepts = "";
};

// Checks a task's words against its `accepts`; false with a one-line reason.
bool check_command_words(const Command& command, const std::vector<std::string>& words,
                         std::string* error);

// A path the user typed, made absolute against the directory setup was started from.
std::string user_path(const std::string& path);

// The table ends with an entry whose name is null.
extern const Command commands[];

const Command* find_command(const char* name);

}  // namespace shell
