#pragma once
// Test support of the manual: an archive of documents written as the build writes
// manual.arh (each member packed with method 2).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"

namespace test_support {

struct ManualMember {
    std::string name, text;
};

// Writes the archive at `path`; false (with the failure recorded) when it cannot.
inline bool write_manual(const std::string& path, const std::vector<ManualMember>& members) {
    Archive* a = archive_create(path.c_str());
    EXPECT_NE(a, nullptr);
    if (!a) return false;
    bool ok = true;
    for (const ManualMember& m : members) {
        const bool added = archive_add(a, m.name.c_str(), m.text.data(), int32_t(m.text.size()), 2) == 0;
        EXPECT_TRUE(added) << m.name;
        ok = ok && added;
    }
    const bool closed = archive_close(a) == 0;
    EXPECT_TRUE(closed);
    return ok && closed;
}

}  // namespace test_support
