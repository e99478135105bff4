// read_install_state over a disk whose first two tracks come from the input.
#include <stddef.h>
#include <stdint.h>

#include "tests/fuzz/fuzz_disk.h"
#include "install/install_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_disk::disk0();
    fuzz_disk::clear();
    fuzz_disk::put_run(data, size, 2 * fuzz_disk::kSpt + 3);
    static install::InstallState state;
    int r = install::read_install_state(fuzz_disk::disk0(), &state);
    if (r >= 0 && (state.track < 0 || state.track > 1)) __builtin_trap();
    static uint8_t image[4096];
    install::carry_configuration(state, image, sizeof image);
    return 0;
}
