#include "shell/commands.h"

#include <cstring>

// Each subsystem declares its command entry points here; one line per command.

namespace shell {

const Command commands[] = {
    {nullptr, nullptr, nullptr},
};

const Command* find_command(const char* name) {
    for (const Command* c = commands; c->name; ++c)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

}  // namespace shell
