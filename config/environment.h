#pragma once
// Flat key = value tables read from text files and written back into them, keeping the
// file's own lines. Shared with the 16-bit launcher: no exceptions, no C++ library.
#include <stdint.h>

#include "config/string.h"

class Environment;

struct Envar {
    String key;
    String value;
    Envar* next;
    Envar* prev;
    Environment* owner;
    uint32_t flags;  // kWritten while a save is in progress

    static constexpr uint32_t kWritten = 1;

    Envar(const String& k, const String& v);
    ~Envar();  // leaves its owner first
    Envar(const Envar&) = delete;
    Envar& operator=(const Envar&) = delete;

    // Entries come from the shared allocator, so that both programs can create them; a
    // table destroys the entries it holds with delete.
    static void* operator new(size_t n) noexcept;
    static void operator delete(void* p);
};

class Environment {
public:
    static constexpr int kBuckets = 32;

    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Sum of the key's bytes (unsigned) modulo 32; 0 for an empty or null key.
    static int bucketOf(const String& key);
    Envar* head(int bucket) const { return bucket >= 0 && bucket < kBuckets ? buckets_[bucket] : nullptr; }

    Envar* find(const String& key) const;
    // Moves the entry (made with new) to the end of its bucket's ring in this table.
    void insert(Envar* e);
    void remove(Envar* e);
    void set(const String& key, const String& value);
    // The value slot of the key, inserting the key with an empty value when missing.
    String& lookup(const String& key);
    void clear();
    // Exchanges the entries of the two tables.
    void swap(Environment& other);

    // 0, or 1 when the file cannot be opened. The filter is accepted for the callers' sake
    // and plays no part in reading.
    int load(const char* fileName, const char* filter = nullptr);
    // Rewrites the file through "$env$.tmp" beside the target: 0; 1 source unreadable; 2 temporary file not
    // written; 3 final rename failed. The target (default: fileName) is replaced in one step.
    // Entries the file did not hold follow a header line with the time `when` ("Www Mmm dd
    // hh:mm:ss yyyy", the run's clock); without it, the machine's local time.
    int save(const char* fileName, const char* targetName = nullptr, const char* when = nullptr);

private:
    Envar* buckets_[kBuckets];
    String spare_;  // handed out by lookup when no entry can be made
};

// One line of an environment file, parsed. `line` need not be NUL-terminated.
struct EnvLine {
    bool entry;
    const char* key;
    int32_t keyLength;
    String value;
};
EnvLine parse_env_line(const char* line, int32_t length);
