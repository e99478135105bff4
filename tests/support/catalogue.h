#pragma once
// Test support: a test's own settings and catalogues, holding the texts it gives them.
// What is to speak from them is handed them (a port's speak_from, an argument).
#include <initializer_list>
#include <string>
#include <utility>

#include "config/catalog.h"

namespace test_support {

class TestCatalogues : public config::Catalogues {
public:
    // Key and text pairs; the message catalogue holds nothing else.
    explicit TestCatalogues(std::initializer_list<std::pair<const char*, const char*>> texts = {}) {
        for (const auto& [key, text] : texts) set(key, text);
    }

    void set(const std::string& key, const std::string& text) {
        messages.set(String(key.c_str()), String(text.c_str()));
    }
};

}  // namespace test_support
