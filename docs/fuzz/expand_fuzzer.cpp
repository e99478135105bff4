// Reference expansion and CALC on any text, against a small table of variables that
// refer to each other and to themselves: it must end, and every CALC yields a short text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "docs/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == 0) c = ' ';
    static Environment* env = nullptr;
    if (!env) env = new Environment;
    env->clear();
    env->set(String("A"), String("CHAPTER"));
    env->set(String("CHAPTER"), String("3"));
    env->set(String("SELF"), String("x$(SELF)"));
    env->set(String("TWO"), String("$(TWO)$(TWO)"));
    env->set(String("OPEN"), String("$(CALC (1"));
    const String out = expand_references(String(text.c_str()), *env);
    if (out.length() > kExpandMaxText) __builtin_trap();

    // The words as a CALC reference would pass them.
    StringSet words;
    words.split(String(text.c_str()), " \t");
    const String r = calc_expression(words);
    if (r.length() <= 0 || r.length() >= 128) __builtin_trap();
    return 0;
}
