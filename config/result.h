#pragma once
// How an operation ended, as one value: done; stopped by the user (a question answered
// no, a dialog closed: nothing more to say); or failed for a reason. A failure names its
// reason by the catalogue key of its message, keeps the BIOS status where a disk call
// failed, and carries what its message shows (numbers and texts, in the order of the
// catalogue text's conversions). The message the user reads is made from it in one
// place (result_message); the exit status of a subcommand in another (cli::exit_status).
//
// Toolkit-free and C++17-clean, like the port.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

class UserPort;
namespace config {
struct Catalogues;
}

class Result {
public:
    enum class End : uint8_t { kDone, kStopped, kFailed };

    Result() = default;
    static Result done() { return Result(); }
    static Result stopped() {
        Result r;
        r.end_ = End::kStopped;
        return r;
    }
    // A failure whose message is the catalogue text of `reason`.
    static Result failed(const char* reason) {
        Result r;
        r.end_ = End::kFailed;
        r.lines_.push_back(reason ? reason : "");
        return r;
    }
    // The message's next argument.
    Result& number(long long value) {
        args_.push_back(Arg{false, value, {}});
        return *this;
    }
    Result& text(const char* value) {
        args_.push_back(Arg{true, 0, value ? value : ""});
        return *this;
    }
    // The BIOS status of the disk call that failed; it is also the message's next number.
    Result& status(int32_t bios) {
        bios_ = bios;
        return number(bios);
    }
    // One more catalogue text on a line of its own below the reason's.
    Result& then(const char* key) {
        lines_.push_back(key ? key : "");
        return *this;
    }
    // Each line centred in its box.
    Result& centred() {
        centred_ = true;
        return *this;
    }
    // The user has been told already (the operation showed its own message).
    Result& told() {
        told_ = true;
        return *this;
    }

    End end() const { return end_; }
    bool ok() const { return end_ == End::kDone; }
    bool is_stopped() const { return end_ == End::kStopped; }
    bool is_failed() const { return end_ == End::kFailed; }
    bool was_told() const { return told_; }
    // The catalogue key of a failure; "" otherwise.
    const char* reason() const { return lines_.empty() ? "" : lines_[0].c_str(); }
    bool is(const char* reason) const { return is_failed() && strcmp(this->reason(), reason) == 0; }
    // The BIOS status of the failed disk call; 0 when none.
    int32_t bios() const { return bios_; }
    // The i-th number or text of the message (0 or "" when there is none).
    long long number_at(int i) const;
    const char* text_at(int i) const;

    // For result_message.
    const std::vector<std::string>& lines() const { return lines_; }
    bool lines_centred() const { return centred_; }
    struct Arg {
        bool isText;
        long long value;
        std::string text;
    };
    const std::vector<Arg>& args() const { return args_; }

private:
    End end_ = End::kDone;
    int32_t bios_ = 0;
    bool centred_ = false;
    bool told_ = false;
    std::vector<std::string> lines_;
    std::vector<Arg> args_;
};

// The message of a failure as the user reads it, in the language of `texts`; "" for a
// result that is not a failure.
std::string result_message(const config::Catalogues& texts, const Result& result);

// Shows a failure the user has not been told of as a box of `type` (mfError, or
// mfWarning for a refusal that loses nothing); nothing for the rest, nor for a failure
// without a reason. Returns the result, told.
Result tell_failure(UserPort& user, Result result, uint16_t type = 0x0001 /* mfError */);
