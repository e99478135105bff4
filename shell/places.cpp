/*
 * Decides where setup keeps the files it changes, and refuses places and files that someone else
 * could have tampered with. user_state_directory names the per-user or system directory, and
 * changing_files_directory chooses between it and the program directory. The trusted_ functions
 * and readable_own_file check what is there, much more strictly when running as root, and
 * remove_leftovers deletes old temporary files. Failures come back as a result, with a sentence
 * for the user where the caller passes a string for it.
 */
#include "shell/places.h"

#include <fnmatch.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/cli.h"
#include "platform/hostio.h"
#include "platform/sysio.h"

namespace shell {

namespace {

// Creates the path from the top down: for "/a/b" first "/a", then the whole path. The search
// starts behind the leading slash, so the root itself is not tried.
bool make_directories(const std::string& path, unsigned mode) {
    std::string::size_type at = 1;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        // A part that exists already is fine, but it may be a plain file. The check after the loop
        // therefore asks whether the full path really is a directory.
        if (!hostio::make_directory(part, mode) && errno != EEXIST) return false;
    }
    return hostio::path_kind(path) == hostio::kDirectory;
}

// The files whose contents end up on a disk or decide what is written there, and the
// state setup keeps: no other user may change them.
const char* const kTrustedPatterns[] = {"*.arh",      "*.fnt",     "*.bin",      "*.sum",     "*.com",
                                        "*.dat",      "message.*", "fonts.ini",  "fsc.ini",   "setup.ini",
                                        "setup.upd",  "setup.lck", "tracks.rrl", "backups.*", "move.jnl",
                                        "ptundo.lck", "installed"};

// Temporary files under fixed names (of earlier versions, and the settings' own, which
// is made only under the run lock); removed at the start of a run.
const char* const kOldTemporaries[] = {"tracks.tmp", "hdft[0-9][0-9].tmp", "ptundo.tmp", "move.jnl.[0-9]*",
                                       "*.[0-9]*.$$$", "$env$.tmp"};

// Upper and lower case count as equal, so "SETUP.INI" is found by "setup.ini". The tables have no
// end mark, which is why the length is passed.
bool matches_any(const char* name, const char* const* patterns, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (::fnmatch(patterns[i], name, FNM_CASEFOLD) == 0) return true;
    return false;
}

std::string a_link(const config::Catalogues& texts, const std::string& path) {
    return cli::keyed(texts, "CLI.link", "%s: a link", path) + "; " +
           cli::keyed(texts, "CLI.nolinks", "setup does not follow links to its own files");
}

std::string others_can_change(const config::Catalogues& texts, const std::string& path, bool directory) {
    return directory ? cli::keyed(texts, "CLI.otherdir", "%s: other users than root can change this directory", path)
                     : cli::keyed(texts, "CLI.otherfile", "%s: other users than root can change this file", path);
}

// The place that fails may be a directory above the path, and the message names that place. The
// directory argument describes the path itself; for another place its kind is looked up, to choose
// between the two wordings.
bool trusted_chain(const config::Catalogues& texts, const std::string& path, bool noLink, bool directory,
                   std::string* why) {
    std::string where;
    switch (hostio::check_trust(path, noLink, &where)) {
    case hostio::kTrusted: return true;
    case hostio::kIsLink: *why = a_link(texts, where); return false;
    case hostio::kOthersCanChange: break;
    }
    *why = others_can_change(texts, where, where == path ? directory : hostio::path_kind(where, false) == hostio::kDirectory);
    return false;
}

}  // namespace

// Root gets a fixed directory and the environment is not consulted. For other users a variable
// counts only if it holds an absolute path; with neither usable the result is empty, which callers
// must handle.
std::string user_state_directory() {
    if (hostio::running_as_root()) return std::string("/var/lib/") + kInstalledName;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + kInstalledName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/" + kInstalledName;
    return {};
}

// The program directory is used if it is writable and has no installed marker. Otherwise a run
// that writes creates the state directory if needed, while a run that only reads uses it if it
// exists and else falls back to the program directory, creating nothing. An empty result means
// failure, with the reason in why.
std::string changing_files_directory(const config::Catalogues& texts, const std::string& program_dir, bool writes,
                                     std::string* why) {
    const bool installed = hostio::path_kind(program_dir + "/" + kInstalledMarker) != hostio::kNoEntry;
    if (!installed && hostio::can_write(program_dir)) return program_dir;
    const std::string state = user_state_directory();
    if (!writes && (state.empty() || hostio::path_kind(state) == hostio::kNoEntry)) return program_dir;
    if (state.empty()) {
        *why = cli::keyed(texts, "CLI.nostate", "no state directory: set XDG_STATE_HOME or HOME");
        return {};
    }
    // Root's directory can be read by all users, a user's own by nobody else.
    if (!make_directories(state, hostio::running_as_root() ? 0755 : 0700)) {
        *why = state + ": " + std::strerror(errno);
        return {};
    }
    return state;
}

// Links and special files under the listed names are refused for every user; who may write is
// checked for root alone. For root the directory and its parents come first, since whoever can
// change those can replace the files in it.
bool trusted_directory(const config::Catalogues& texts, const std::string& dir, std::string* why) {
    const bool root = hostio::running_as_root();
    if (root && !trusted_chain(texts, dir, false, true, why)) return false;
    struct Search {
        const std::string& dir;
        bool root;
        std::string* why;
        bool ok;
        const config::Catalogues& texts;
    } search{dir, root, why, true, texts};
    // The lambda captures nothing and gets its data through the context pointer; the struct holds
    // references, which is fine as it is used during this call alone.
    sys::list_directory(dir.c_str(), [](const char* name, void* context) {
        Search& s = *static_cast<Search*>(context);
        if (!matches_any(name, kTrustedPatterns, sizeof kTrustedPatterns / sizeof *kTrustedPatterns)) return 0;
        const std::string path = s.dir + "/" + name;
        std::string where;
        const hostio::Trust t = hostio::check_trust(path, true, &where);
        if (t == hostio::kIsLink) {
            *s.why = a_link(s.texts, path);
        } else if (hostio::path_kind(path, false) == hostio::kOtherKind) {
            // A pipe or a device: opening it can block or do harm (a directory just fails).
            *s.why = cli::keyed(s.texts, "CLI.notregular", "%s: not a regular file", path);
        } else if (s.root && hostio::others_can_write(path) == 1) {
            *s.why = others_can_change(s.texts, path, false);
        } else {
            return 0;
        }
        s.ok = false;
        return 1;
    }, &search);
    return search.ok;
}

// The name is resolved first, so the checks apply to the file that a link leads to and not to the
// link. For other users than root, being a regular file is enough.
bool readable_own_file(const std::string& path) {
    const std::string name = hostio::resolve(path);
    if (hostio::path_kind(name, false) != hostio::kRegularFile) return false;
    if (!hostio::running_as_root()) return true;
    std::string where;
    return hostio::check_trust(name, true, &where) == hostio::kTrusted;
}

// An empty name means there is no program file to check, and passes.
bool trusted_program(const config::Catalogues& texts, const std::string& program, std::string* why) {
    if (!hostio::running_as_root() || program.empty()) return true;
    return trusted_chain(texts, program, false, false, why);
}

// Returns how many files were really removed; a failed removal is passed over and not counted. The
// callback returns 0 in each case, so one stubborn file does not end the sweep.
int remove_leftovers(const std::string& dir) {
    struct Found {
        const std::string& dir;
        int removed;
    } found{dir, 0};
    sys::list_directory(dir.c_str(), [](const char* name, void* context) {
        Found& f = *static_cast<Found*>(context);
        if (!hostio::is_stale_unique(name) &&
            !matches_any(name, kOldTemporaries, sizeof kOldTemporaries / sizeof *kOldTemporaries))
            return 0;
        const std::string path = f.dir + "/" + name;
        // A link is removed itself; a directory of that name is not ours.
        if (hostio::path_kind(path, false) != hostio::kDirectory && hostio::remove_file(path)) ++f.removed;
        return 0;
    }, &found);
    return found.removed;
}

}  // namespace shell
