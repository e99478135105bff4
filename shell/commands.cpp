#include "shell/commands.h"

#include <cstring>

// Each subsystem declares its command entry points here; one line per command.
int archive_cli_main(int argc, char** argv);
namespace disk { int disks_command(int argc, char** argv); }
namespace install {
int status_command(int argc, char** argv);
int install_command(int argc, char** argv);
int remove_command(int argc, char** argv);
}
namespace partitions { int ptable_command(int argc, char** argv); }

namespace shell {

const Command commands[] = {
    {"arh", archive_cli_main, "arh create|add|list|extract|pack|unpack ...", true},
    {"disks", disk::disks_command, "disks [--json]  the disk table and the diskette", false,
     "--json"},
    {"status", install::status_command, "status [--json] [--index N]  what each disk carries of Varek",
     false, "--json --index=N"},
    {"install", install::install_command, "install [--track 0|1] [--yes] [--index N]", false,
     "--track=0|1 --yes --index=N"},
    {"remove", install::remove_command, "remove [--method track|mbr|file FILE] [--yes] [--index N]",
     false, "--method=track|mbr|file --yes --index=N ARG?"},
    {"ptable", partitions::ptable_command, "ptable [--json] [--index N]  the partition layout of a disk",
     false, "--json --index=N"},
    {nullptr, nullptr, nullptr},
};

bool check_command_words(const Command& command, const std::vector<std::string>& words,
                         std::string* error) {
    std::vector<std::string> accepted;
    {
        std::string spec = command.accepts ? command.accepts : "";
        std::string::size_type at = 0;
        while (at < spec.size()) {
            std::string::size_type end = spec.find(' ', at);
            if (end == std::string::npos) end = spec.size();
            if (end > at) accepted.push_back(spec.substr(at, end - at));
            at = end + 1;
        }
    }
    const std::string who = std::string("setup ") + command.name + ": ";
    int free_words = 0;
    for (const std::string& a : accepted)
        if (a == "ARG?") free_words = 1;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.empty() || w[0] != '-') {
            if (free_words-- > 0) continue;
            *error = who + "unexpected word '" + w + "'";
            return false;
        }
        const std::string* rule = nullptr;
        for (const std::string& a : accepted)
            if (a == w || a.rfind(w + "=", 0) == 0) rule = &a;
        if (!rule) {
            *error = who + "unknown option '" + w + "'";
            return false;
        }
        std::string::size_type eq = rule->find('=');
        if (eq == std::string::npos) continue;
        if (i + 1 >= words.size()) {
            *error = who + "option '" + w + "' needs a value";
            return false;
        }
        const std::string& v = words[++i];
        const std::string kind = rule->substr(eq + 1);
        bool ok = true;
        if (kind == "N") {
            ok = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
        } else if (kind != "*") {
            ok = false;
            std::string::size_type at = 0;
            while (!ok && at <= kind.size()) {
                std::string::size_type bar = kind.find('|', at);
                if (bar == std::string::npos) bar = kind.size();
                ok = kind.compare(at, bar - at, v) == 0 && v.size() == bar - at;
                at = bar + 1;
            }
        }
        if (!ok) {
            *error = who + "bad value '" + v + "' for '" + w + "' (expected " +
                     (kind == "N" ? std::string("a number") : kind) + ")";
            return false;
        }
    }
    return true;
}

const Command* find_command(const char* name) {
    for (const Command* c = commands; c->name; ++c)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

}  // namespace shell
