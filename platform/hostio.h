#pragma once
// Linux side of the shared file interface: names in a directory are matched without
// regard to letter case, as DOS does; files the program creates get lower-case names.
#include <string>

namespace hostio {

// The existing entry of `path` whose last component matches case-insensitively, or the
// path with a lower-cased last component when nothing matches.
std::string resolve(const std::string& path);

// The same for a name to be created: an existing match keeps its spelling.
inline std::string resolve_for_create(const std::string& path) { return resolve(path); }

}  // namespace hostio
