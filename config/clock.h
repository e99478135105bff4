#pragma once
// The time of day a run reads: the host's clock, or the one a test sets. It dates what
// setup writes: the header over the settings a save adds, settings backups, track copies.
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>

namespace config {

class Clock {
public:
    // Seconds since 1970 (UTC).
    using Source = std::function<int64_t()>;

    // The host's clock.
    Clock() = default;
    explicit Clock(Source source) : source_(std::move(source)) {}
    // A clock that stands at `when`.
    static Clock fixed(int64_t when) {
        return Clock([when] { return when; });
    }

    int64_t now() const;
    // now() as local time, "Www Mmm dd hh:mm:ss yyyy" (24 characters).
    std::string local_text() const;

private:
    Source source_;
};

}  // namespace config
