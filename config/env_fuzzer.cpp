// Reads a fuzzed environment file, reads and changes a few keys, and writes it back under
// another name, in a scratch directory of its own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "config/environment.h"
#include "tests/support/scratch.h"

namespace {

// libFuzzer keeps its corpus by relative names, so each run goes into the scratch
// directory ("$env$.tmp" is made in the current one) and back out again.
struct InScratch {
    static const std::string& dir() {
        static test_support::ScratchDir scratch("env_fuzzer");  // removed at exit
        if (!scratch.ok()) abort();
        return scratch.path();
    }
    test_support::WorkingDir here{dir()};
    InScratch() {
        if (!here.ok()) abort();
    }
};

int check(const uint8_t* data, size_t size);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InScratch here;
    return check(data, size);
}

namespace {

int check(const uint8_t* data, size_t size) {
    FILE* f = std::fopen("in.ini", "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);

    Environment env;
    if (env.load("in.ini") != 0) abort();
    String probe = env.lookup("SetupLanguage");
    if (probe.length() != int32_t(__builtin_strlen(probe.text()))) abort();
    env.lookup("Missing.key");
    env.set("TimesOpened", concat(String(), int32_t(size)));
    env.set("", "empty key");
    for (int b = 0; b < Environment::kBuckets; ++b)
        if (Envar* h = env.head(b)) env.lookup(h->key).assign(concat(h->value, "!"));
    int rc = env.save("in.ini", "out.ini");
    if (rc != 0) abort();

    // What was written reads back with the values that were set, unless a value holds a
    // newline: values are written as held, so such a value becomes several lines.
    bool newline = false;
    for (int b = 0; b < Environment::kBuckets; ++b) {
        Envar* h = env.head(b);
        for (Envar* e = h; e; e = e->next == h ? nullptr : e->next)
            for (const char* c = e->value.text(); *c; ++c) newline |= *c == '\n';
    }
    if (newline) return 0;
    Environment back;
    if (back.load("out.ini") != 0) abort();
    if (!back.lookup("TimesOpened").equals(env.lookup("TimesOpened"))) abort();
    return 0;
}

}  // namespace
