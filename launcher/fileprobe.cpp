// fileprobe.com: the write side of sys:: on DOS, through the environment writer and
// directly: create, write, commit, rename over an existing file, delete, attributes,
// seeks from each origin, read and write on one handle, the local time text.
// Prints each result; exit status 0, or 1 when SETUP.INI can't be opened for update.
#include "config/environment.h"
#include "platform/sysio.h"
#include "launcher/dos.h"

namespace {

void number(const char* label, int32_t v) {
    dos::print(label);
    if (v < 0) {
        dos::print("-");
        v = -v;
    }
    dos::print_decimal(uint32_t(v));
}

}  // namespace

extern "C" int main() {
    Environment env;
    int loaded = env.load("SETUP.INI");
    env.set(String("TimesOpened"), String("7"));
    env.set(String("NewKey"), String("new value"));
    number("load ", loaded);
    number(" save ", env.save("SETUP.INI"));
    number("\r\nkinds ", sys::file_kind("setup.ini"));
    number(" ", sys::file_kind("missing.txt"));
    number(" ", sys::file_kind("subdir"));
    number(" temporary ", sys::remove("$env$.tmp"));
    number(" rename ", sys::rename_over("missing.txt", "other.txt"));
    dos::print("\r\n");

    int h = sys::open_update("SETUP.INI");
    if (h < 0) {
        dos::print("no SETUP.INI\r\n");
        return 1;
    }
    int32_t end = sys::seek(h, 0, 2);
    number("size ", end);
    number(" back ", sys::seek(h, -5, 2));
    number(" before-start ", sys::seek(h, -1, 0));
    number(" past-start ", sys::seek(h, -1000, 1));
    number(" here ", sys::seek(h, 0, 1));
    char tail[6] = {0};
    number(" read ", sys::read(h, tail, 5));
    dos::print(" [");
    dos::print(tail);
    dos::print("]");
    number(" write ", sys::write(h, "; end\r\n", 7));
    number(" empty ", sys::write(h, "", 0));
    number(" flush ", sys::flush(h));
    number(" close ", sys::close(h));
    number(" again ", sys::close(h));
    dos::print("\r\n");
    return 0;
}
