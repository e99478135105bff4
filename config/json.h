#pragma once
// The one JSON writer of the --json outputs. A top-level array or object puts each of its
// members on a line of its own; everything inside them stays on that line:
//   [
//     {"index": 0, "name": "1.a"},
//     {"index": 1, "name": null}
//   ]
// Texts are byte strings: '"', '\' and control codes are escaped, and each byte above 0x7F
// stands for the code point of its value (\u00XX), so the output is plain ASCII whatever
// the bytes were.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace cli {

std::string json_quote(const std::string& bytes);

class JsonWriter {
public:
    explicit JsonWriter(FILE* out = stdout) : out_(out) {}
    ~JsonWriter();

    JsonWriter& begin_array();
    // An array below the top whose items each take a line of their own (a list of records).
    JsonWriter& begin_array_lines();
    JsonWriter& end_array();
    JsonWriter& begin_object();
    JsonWriter& end_object();
    // The name of the next member of an object.
    JsonWriter& key(const char* name);

    JsonWriter& value(const std::string& text);
    JsonWriter& value(const char* text);  // nullptr writes null
    JsonWriter& value(long long number);
    JsonWriter& value(unsigned long long number);
    JsonWriter& value(int number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(long number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(unsigned number) { return value(static_cast<unsigned long long>(number)); }
    JsonWriter& value(unsigned long number) { return value(static_cast<unsigned long long>(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();

    // key(name).value(v)
    template <class T>
    JsonWriter& field(const char* name, const T& v) {
        key(name);
        return value(v);
    }
    JsonWriter& null_field(const char* name) { return key(name).null(); }

    // True when everything went out (checked at the end by the caller).
    bool ok();

private:
    void before_value();
    void open(char c, bool lines = false);
    void close(char c);
    void put(const std::string& s);

    FILE* out_;
    struct Level {
        char close;
        int count;
        bool lines = false;  // each item on a line of its own
    };
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

}  // namespace cli
