#pragma once
// Test support: image files partitioned and read back by sfdisk, the independent tool the
// partition tests compare with, and whole-image copies to tell whether anything changed.
#include <cstdint>
#include <sstream>
#include <string>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace test_support {

// A new sparse image of `bytes` with the table sfdisk makes from `script` (nothing when
// the script is empty). Empty when that worked, else what went wrong.
inline std::string make_sfdisk_image(const std::string& path, uint64_t bytes, const std::string& script) {
    if (!make_sparse(path, 0) || !make_sparse(path, bytes)) return "cannot make " + path;
    if (script.empty()) return "";
    RunOptions options;
    options.input = script;
    const RunResult r = run_program({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", path}, options);
    return r.status == 0 ? "" : "sfdisk: " + r.both() + "\n" + script;
}

// sfdisk's partition lines ("start=  2048, size=  20480, type=6"), without the device names.
inline std::string sfdisk_partitions(const std::string& path) {
    std::istringstream lines(run_program({"sfdisk", "--dump", path}).both());
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("start=") == std::string::npos) continue;
        size_t at = line.find(':');
        at = at == std::string::npos ? 0 : line.find_first_not_of(' ', at + 1);
        out += line.substr(at == std::string::npos ? line.size() : at) + "\n";
    }
    return out;
}

inline bool sfdisk_verifies(const std::string& path) { return run_program({"sfdisk", "--verify", path}).status == 0; }

// A sparse copy of the file, and whether two files hold the same bytes.
inline bool copy_image(const std::string& from, const std::string& to) {
    return run_program({"cp", "--sparse=always", from, to}).status == 0;
}
inline bool same_bytes(const std::string& a, const std::string& b) { return run_program({"cmp", "-s", a, b}).status == 0; }

}  // namespace test_support
