#pragma once
// The older names of the test-support library (tests/support), kept while the tests that
// use them move over.
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disks.h"
#include "disk/records.h"
#include "platform/vpc.h"
#include "disk/dos.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace testing_support {

using test_support::attach_images;
using test_support::read_sectors;
using test_support::ScratchDir;
using test_support::write_sectors;

inline void put16(uint8_t* p, uint16_t v) { disk::store16(p, v); }
inline void put32(uint8_t* p, uint32_t v) { disk::store32(p, v); }
inline uint32_t get32(const uint8_t* p) { return disk::load32(p); }

// Runs a shell command and gives its standard output; *status its exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
    test_support::RunResult r = test_support::run_shell(command);
    if (status) *status = r.status;
    return r.out;
}

}  // namespace testing_support
