// The settings backup file as it may come. The first byte chooses: even, the rest is
// backups.321; odd, the rest is split into backups.321 and its check file. The list must
// load, show and save again with the same records.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "install/backup.h"
#include "tests/support/scratch.h"

namespace {

void spill(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

const std::string& scratch() {
    static test_support::ScratchDir dir("backup_fuzzer");  // removed at exit
    if (!dir.ok()) abort();
    return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = scratch() + "/backups.321", again = scratch() + "/again.321";
    if (size == 0) return 0;
    const bool split = data[0] & 1;
    ++data;
    --size;
    const size_t cut = split ? size / 2 : size;
    spill(file, data, cut);
    if (split)
        spill(file + ".sum", data + cut, size - cut);
    else
        unlink((file + ".sum").c_str());
    install::TTrackCollection c;
    c.load(file.c_str());
    for (int i = 0; i < c.count(); ++i) {
        const install::BackupEntry* e = c.at(i);
        install::BackupDetails d = install::backup_details(e, "n/a");
        if (d.chs.empty()) abort();
        (void)e->comment();
        (void)e->usable();
        (void)e->track();
        (void)c.unverified(i);
    }
    if (c.save(again.c_str()) == 0) {
        install::TTrackCollection back;
        if (back.load(again.c_str()) != 0 || back.count() != c.count()) abort();
        for (int i = 0; i < c.count(); ++i)
            if (back.unverified(i) != c.unverified(i)) abort();
    }
    return 0;
}
