#pragma once
// Test support: the message catalogue (messageEnv) holding the texts a test gives it,
// emptied when the scope ends, a failed assertion included.
#include <initializer_list>
#include <string>
#include <utility>

#include "config/catalog.h"

namespace test_support {

class CatalogueTexts {
public:
    // Key and text pairs; the catalogue holds nothing else.
    explicit CatalogueTexts(std::initializer_list<std::pair<const char*, const char*>> texts = {}) {
        messageEnv.clear();
        for (const auto& [key, text] : texts) set(key, text);
    }
    ~CatalogueTexts() { messageEnv.clear(); }
    CatalogueTexts(const CatalogueTexts&) = delete;
    CatalogueTexts& operator=(const CatalogueTexts&) = delete;

    void set(const std::string& key, const std::string& text) {
        messageEnv.set(String(key.c_str()), String(text.c_str()));
    }
};

}  // namespace test_support
