#include "shell/places.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace shell {

namespace {

bool make_directories(const std::string& path, mode_t mode) {
    std::string::size_type at = 1;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool others_can_write(const struct stat& st) {
    return st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The files whose contents end up on a disk or decide what is written there.
const char* const kTrustedPatterns[] = {"*.arh", "*.fnt", "*.bin", "message.*", "fonts.ini", "fsc.ini",
                                        "setup.ini", "setup.upd", "bootsect.dat", "*.com"};

}  // namespace

std::string user_state_directory() {
    if (::geteuid() == 0) return std::string("/var/lib/") + kInstalledName;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + kInstalledName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/" + kInstalledName;
    return {};
}

std::string changing_files_directory(const std::string& program_dir, std::string* why) {
    struct stat st;
    const bool installed = ::stat((program_dir + "/" + kInstalledMarker).c_str(), &st) == 0;
    if (!installed && ::access(program_dir.c_str(), W_OK) == 0) return program_dir;
    const std::string state = user_state_directory();
    if (state.empty()) {
        *why = "no state directory: set XDG_STATE_HOME or HOME";
        return {};
    }
    if (!make_directories(state, ::geteuid() == 0 ? 0755 : 0700)) {
        *why = state + ": " + std::strerror(errno);
        return {};
    }
    return state;
}

bool trusted_by_root(const std::string& dir, std::string* why) {
    if (::geteuid() != 0) return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return true;  // nothing to read from it
    if (others_can_write(st)) {
        *why = dir + ": other users than root can change this directory";
        return false;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return true;
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        bool wanted = false;
        for (const char* p : kTrustedPatterns) wanted = wanted || ::fnmatch(p, e->d_name, FNM_CASEFOLD) == 0;
        if (!wanted) continue;
        const std::string path = dir + "/" + e->d_name;
        if (::stat(path.c_str(), &st) == 0 && others_can_write(st)) {
            *why = path + ": other users than root can change this file";
            ok = false;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

}  // namespace shell
