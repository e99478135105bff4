#pragma once
// Booting images in QEMU until a text shows on its screen (qemu_screen.sh beside this
// header), for the tests that check what a boot program does on a real BIOS.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace qemu_test {

// The QEMU arguments that make `image` the first IDE disk with 300 cylinders, 16 heads
// and 63 sectors and no translation; `file` names the node the disk reads (a blkdebug
// node over "f0" for injected faults).
inline std::vector<std::string> ide_disk(const std::string& image, const std::string& file = "f0") {
    return {"-blockdev", "driver=file,node-name=f0,filename=" + image, "-blockdev",
            "driver=raw,node-name=r0,file=" + file, "-device",
            "ide-hd,drive=r0,cyls=300,heads=16,secs=63,bios-chs-trans=none"};
}

// The QEMU arguments that boot from a diskette holding `bootSector` (tests/boot/noext_ipl.asm:
// the BIOS loses its extended disk services, then the hard disk's sector 0 starts).
inline std::vector<std::string> noext_diskette(const std::string& image, const unsigned char* bootSector,
                                               std::size_t size) {
    test_support::Bytes fd(1474560, 0);
    std::copy(bootSector, bootSector + size, fd.begin());
    if (!test_support::write_file(image, fd)) return {};
    return {"-drive", "file=" + image + ",format=raw,if=floppy", "-boot", "a"};
}

struct Boot {
    int status = -1;     // 0 the text was seen, 1 not, 77 without QEMU
    std::string screen;  // as last seen
    std::string output;  // of the script
};

// Boots QEMU with `args` until `text` shows or `seconds` pass; the screen and QEMU's
// files land in `outDir`.
inline Boot boot_until(const std::string& text, int seconds, const std::string& outDir,
                       const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VS_SOURCE_DIR "/tests/boot/qemu_screen.sh", text, std::to_string(seconds),
                                     outDir, "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    const test_support::RunResult r = test_support::run_program(argv);
    return Boot{r.status, test_support::read_text(outDir + "/screen.txt"), r.both()};
}

}  // namespace qemu_test
