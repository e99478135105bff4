/*
 * Chooses the directory for the files setup changes and checks who else could alter the files it
 * reads. changing_files_directory falls back on the path from user_state_directory and creates it
 * when needed; trusted_by_root is a separate check that looks at the directory first and then at
 * the entries matching the patterns. Failures come back as an empty path or false, with the reason
 * in *why.
 */
#include "shell/places.h"

#include <fnmatch.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/hostio.h"
#include "platform/sysio.h"

namespace shell {

namespace {

// Creates the path level by level: "/a/b" gives "/a", then "/a/b". The search starts behind the
// leading slash, and the last round, where no slash is found, takes the whole path. A level that
// exists is accepted, so the final test is needed to reject a plain file of that name.
bool make_directories(const std::string& path, unsigned mode) {
    std::string::size_type at = 1;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (!hostio::make_directory(part, mode) && errno != EEXIST) return false;
    }
    return hostio::path_kind(path) == hostio::kDirectory;
}

// The files whose contents end up on a disk or decide what is written there.
const char* const kTrustedPatterns[] = {"*.arh", "*.fnt", "*.bin", "message.*", "fonts.ini", "fsc.ini",
                                        "setup.ini", "setup.upd", "bootsect.dat", "*.com"};

}  // namespace

// For root the environment is not consulted. For others a variable counts only if it holds an
// absolute path; a relative one is passed over, and with neither usable the result is empty.
std::string user_state_directory() {
    if (hostio::running_as_root()) return std::string("/var/lib/") + kInstalledName;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + kInstalledName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/" + kInstalledName;
    return {};
}

std::string changing_files_directory(const std::string& program_dir, std::string* why) {
    // The marker decides before the write test, so an installed directory is not used even when
    // the user could write it.
    const bool installed = hostio::path_kind(program_dir + "/" + kInstalledMarker) != hostio::kNoEntry;
    if (!installed && hostio::can_write(program_dir)) return program_dir;
    const std::string state = user_state_directory();
    if (state.empty()) {
        *why = "no state directory: set XDG_STATE_HOME or HOME";
        return {};
    }
    if (!make_directories(state, hostio::running_as_root() ? 0755 : 0700)) {
        *why = state + ": " + std::strerror(errno);
        return {};
    }
    return state;
}

bool trusted_by_root(const std::string& dir, std::string* why) {
    if (!hostio::running_as_root()) return true;
    const int open = hostio::others_can_write(dir);
    if (open < 0) return true;  // nothing to read from it
    if (open > 0) {
        *why = dir + ": other users than root can change this directory";
        return false;
    }
    struct Search {
        const std::string& dir;
        std::string* why;
        bool ok;
    } search{dir, why, true};
    // The callback captures nothing and reports through Search. Names match regardless of case, so
    // "MESSAGE.ENG" falls under "message.*"; the first hit sets the reason and returns 1.
    sys::list_directory(dir.c_str(), [](const char* name, void* context) {
        Search& s = *static_cast<Search*>(context);
        bool wanted = false;
        for (const char* p : kTrustedPatterns) wanted = wanted || ::fnmatch(p, name, FNM_CASEFOLD) == 0;
        if (!wanted) return 0;
        const std::string path = s.dir + "/" + name;
        if (hostio::others_can_write(path) != 1) return 0;
        *s.why = path + ": other users than root can change this file";
        s.ok = false;
        return 1;
    }, &search);
    return search.ok;
}

}  // namespace shell
