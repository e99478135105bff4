#include "config/catalog.h"

#include <cstring>

#include "config/message_box.h"
#include "platform/hostio.h"

namespace config {

void Catalogues::swap(Catalogues& other) {
    settings.swap(other.settings);
    messages.swap(other.messages);
    fonts.swap(other.fonts);
    fsc.swap(other.fsc);
}

std::string Catalogues::setting(const char* key) const {
    const Envar* e = settings.find(String(key));
    return e ? std::string(e->value.text(), size_t(e->value.length())) : std::string();
}

}  // namespace config

String message_text(const config::Catalogues& texts, const char* key) {
    const Envar* e = texts.messages.find(String(key));
    return e ? e->value : String();
}

std::string catalog_code_page(const config::Catalogues& texts) {
    const Envar* number = texts.fonts.find(String("CodePage.") + String(texts.setting("SetupLanguage").c_str()));
    const char* n = number ? number->value.text() : nullptr;
    size_t len = n ? std::strlen(n) : 0;
    bool plain = len > 0 && len <= 5;
    for (size_t i = 0; plain && i < len; ++i) plain = n[i] >= '0' && n[i] <= '9';
    std::string name = plain ? std::string("CP") + n : std::string("CP437");
    std::string probe;
    return hostio::convert_text("UTF-8", name.c_str(), "", &probe) ? name : std::string("CP437");
}

std::string catalog_to_utf8(const config::Catalogues& texts, const std::string& bytes) {
    const std::string page = catalog_code_page(texts);
    hostio::ByteConverter cd("UTF-8", page.c_str(), "CP437");
    std::string out;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
            continue;
        }
        char buf[8];
        const long n = cd.convert(c, buf, sizeof buf);
        if (n < 0)
            out += '?';
        else
            out.append(buf, size_t(n));
    }
    return out;
}

std::string catalog_text(const config::Catalogues& texts, const char* key, const char* english) {
    const String t = key ? message_text(texts, key) : String();
    if (t.length() == 0) return english ? english : "";
    return catalog_to_utf8(texts, std::string(t.text(), size_t(t.length())));
}

bool utf8_to_catalog(const config::Catalogues& texts, const std::string& utf8, std::string* bytes) {
    return hostio::convert_text(catalog_code_page(texts).c_str(), "UTF-8", utf8, bytes);
}

namespace {

std::string format_in(const config::Catalogues& texts, const char* key, const char* english, const FormatArg* args,
                      int count, bool inCodePage) {
    char text[4096];
    const String own = key ? message_text(texts, key) : String();
    const std::string format = own.length() == 0 ? std::string()
                               : inCodePage      ? std::string(own.text())
                                                 : catalog_to_utf8(texts, own.text());
    if (format.empty() || !format_checked(text, sizeof text, format.c_str(), args, count))
        format_checked(text, sizeof text, english, args, count);
    return text;
}

}  // namespace

std::string catalog_format(const config::Catalogues& texts, const char* key, const char* english,
                           const FormatArg* args, int count, bool inCodePage) {
    return format_in(texts, key, english, args, count, inCodePage);
}

std::string catalog_format(const config::Catalogues& texts, const char* key, const char* english,
                           const std::vector<std::string>& args, bool inCodePage) {
    std::vector<FormatArg> list;
    for (const std::string& a : args) list.push_back(format_arg(a));
    return format_in(texts, key, english, list.data(), int(list.size()), inCodePage);
}
