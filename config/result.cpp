/*
 * Turns a failed Result into the text the user reads and shows it at most once: tell_failure skips
 * what was told already and marks what it returns as told.
 */
#include "config/result.h"

#include "config/catalog.h"
#include "config/message_box.h"
#include "config/user_port.h"

long long Result::number_at(int i) const {
    for (const Arg& a : args_)
        if (!a.isText && i-- == 0) return a.value;
    return 0;
}

const char* Result::text_at(int i) const {
    for (const Arg& a : args_)
        if (a.isText && i-- == 0) return a.text.c_str();
    return "";
}

std::string result_message(const config::Catalogues& texts, const Result& result) {
    if (!result.is_failed()) return {};
    std::string format;
    // The lines form one format, so arguments run on from line to line and one mismatch leaves
    // them all unformatted.
    for (const std::string& key : result.lines()) {
        if (!format.empty()) format += '\n';
        if (result.lines_centred()) format += '\x03';
        format += message_text(texts, key.c_str()).text();
    }
    std::vector<FormatArg> list;
    // The reference matters: format_arg keeps a pointer into the element's string.
    for (const Result::Arg& a : result.args())
        list.push_back(a.isText ? format_arg(a.text.c_str()) : format_arg(a.value));
    // This entry is left out of the count passed below, so it never serves a conversion.
    list.push_back(FormatArg{FormatArg::kInteger});
    char text[kMessageMax + 1];
    format_checked(text, sizeof text, format.c_str(), list.data(), int(list.size()) - 1);
    return text;
}

Result tell_failure(UserPort& user, Result result, uint16_t type) {
    if (!result.is_failed() || result.was_told()) return result;
    // A failure with nothing to say (one that cannot happen but for a fault) stays silent.
    if (!*result.reason()) return result.told();
    user.message(result_message(user.catalogues(), result).c_str(), uint16_t(type | mfOKButton));
    return result.told();
}
