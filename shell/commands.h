#pragma once
// Subcommands of setup: the same tasks as the menus, for scripts.
// Each gets the words after its name (argv[0] is the subcommand's own name) with the
// global options (--dir, --disk, --host, ...) already taken out and applied. It returns
// the exit status: 0 success, 1 a reported failure, 2 a usage error.

namespace shell {

using CommandFn = int (*)(int argc, char** argv);

struct Command {
    const char* name;
    CommandFn run;
    const char* usage;  // one line for --help
};

// The table ends with an entry whose name is null.
extern const Command commands[];

const Command* find_command(const char* name);

}  // namespace shell
