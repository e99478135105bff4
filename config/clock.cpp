/*
 * Tells the time from the given source, else the host's clock.
 */
#include "config/clock.h"

#include "platform/hostio.h"

namespace config {

int64_t Clock::now() const { return source_ ? source_() : hostio::time_now(); }

std::string Clock::local_text() const {
    char text[25];
    hostio::local_time_text(now(), text);
    // The explicit length means no closing NUL is relied on.
    return std::string(text, 24);
}

}  // namespace config
