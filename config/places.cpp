/*
 * Builds paths by joining a name to a directory, leaving absolute names alone; read falls back to
 * the program directory only when the changing directory has no such entry.
 */
#include "config/places.h"

#include "platform/hostio.h"

namespace config {

namespace {

std::string in(const std::string& dir, const std::string& name) {
    if (name.empty() || name[0] == '/' || dir.empty()) return name;
    return hostio::resolve(dir == "/" ? "/" + name : dir + "/" + name);
}

}  // namespace

std::string Places::file(const std::string& name) const { return in(changing(), name); }

std::string Places::read(const std::string& name) const {
    const std::string here = file(name);
    if (state.empty() || state == program || hostio::path_kind(here, false) != hostio::kNoEntry) return here;
    const std::string there = in(program, name);
    // Found in neither place, the name keeps its path in the changing directory.
    return hostio::path_kind(there, false) != hostio::kNoEntry ? there : here;
}

std::string Places::user_path(const std::string& path) const {
    if (path.empty() || path[0] == '/' || start.empty()) return path;
    return start + "/" + path;
}

}  // namespace config
