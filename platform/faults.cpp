// Injected disk faults for tests and demonstrations.
//
// VAREK_FAULTS holds rules separated by commas, each DRIVE:OP:SECTORS:STATUS[:TIMES]:
//   DRIVE    BIOS drive number in hex (00 the diskette, 80-87 the hard disks), or *
//   OP       r (reads), w (writes) or rw (both)
//   SECTORS  an LBA in decimal, an inclusive range FIRST-LAST, or * for every sector
//   STATUS   the BIOS status byte in hex (01-FF) that the transfer fails with; or
//            "kill" (the process dies by SIGKILL before the transfer) or "killafter"
//            (it dies right after the transfer is done), to test interrupted runs; or
//            "lose" (a write reports success and changes nothing: a disk that lies); or
//            "slow" (the transfer succeeds after 20 ms, so long work can be caught running);
//            or "trace" (the transfer goes on, and a line on standard error names it:
//            "VAREK_FAULTS: write 80 63+1", so a test can count the writes of a run)
//   TIMES    optional: only the first TIMES matching transfers fail; PASS+TIMES lets
//            the first PASS matching transfers through before that (fails write PASS+1
//            with TIMES 1); for the kill kinds, the first TIMES matching transfers pass
//            and the next one kills
// A transfer fails when any of its sectors is in a rule's range; the first rule that
// matches decides. Example: "80:r:63:04,80:w:*:cc,00:r:5:10:2".
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/vpc.h"

namespace vpc {

namespace {

struct Rule {
    int drive = -1;  // -1: any
    bool read = false, write = false;
    uint64_t first = 0, last = UINT64_MAX;
    uint8_t status = 0;
    long long times = -1;  // -1: always
    int kill = 0;          // kKillBefore or kKillAfter: the process dies instead
    bool slow = false;     // the transfer waits, then goes on
    bool trace = false;    // the transfer goes on, named on standard error
    long long pass = 0;    // matching transfers let through before the rule applies
};

constexpr int kKillBefore = 1;
constexpr int kKillAfter = 2;

[[noreturn]] void die() {
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool number(const std::string& s, int base, uint64_t max, uint64_t* out) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                         : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), nullptr, base);
    if (errno != 0 || v > max) return false;
    *out = v;
    return true;
}

bool parse_rule(const std::string& text, Rule* r) {
    std::vector<std::string> f = split(text, ':');
    if (f.size() != 4 && f.size() != 5) return false;
    uint64_t v;
    if (f[0] != "*") {
        if (!number(f[0], 16, 0xFF, &v) || (v != 0 && (v < 0x80 || v > 0x87))) return false;
        r->drive = int(v);
    }
    if (f[1] == "r") r->read = true;
    else if (f[1] == "w") r->write = true;
    else if (f[1] == "rw") r->read = r->write = true;
    else return false;
    if (f[2] != "*") {
        size_t dash = f[2].find('-');
        if (dash == std::string::npos) {
            if (!number(f[2], 10, 0xFFFFFFFF, &r->first)) return false;
            r->last = r->first;
        } else if (!number(f[2].substr(0, dash), 10, 0xFFFFFFFF, &r->first) ||
                   !number(f[2].substr(dash + 1), 10, 0xFFFFFFFF, &r->last) ||
                   r->last < r->first) {
            return false;
        }
    }
    if (f[3] == "slow") r->slow = true;
    else if (f[3] == "trace") r->trace = true;
    else if (f[3] == "kill") r->kill = kKillBefore;
    else if (f[3] == "killafter") r->kill = kKillAfter;
    else if (f[3] == "lose") r->status = kLostWrite;
    else if (!number(f[3], 16, 0xFF, &v) || v == 0) return false;
    else r->status = uint8_t(v);
    if (f.size() == 5) {
        std::string times = f[4];
        const size_t plus = times.find('+');
        if (plus != std::string::npos) {
            if (r->kill || !number(times.substr(0, plus), 10, 1000000000, &v)) return false;
            r->pass = (long long)v;
            times = times.substr(plus + 1);
        }
        if (!number(times, 10, 1000000000, &v)) return false;
        r->times = (long long)v;
    }
    return true;
}

}  // namespace

bool parse_faults(const std::string& spec, FaultHook* hook, std::string* error) {
    auto rules = std::make_shared<std::vector<Rule>>();
    for (const std::string& item : split(spec, ',')) {
        if (item.empty()) continue;
        Rule r;
        if (!parse_rule(item, &r)) {
            if (error)
                *error = "VAREK_FAULTS: bad rule \"" + item +
                         "\" (expected DRIVE:r|w|rw:LBA|FIRST-LAST|*:STATUS|kill|killafter|lose|slow|trace[:[PASS+]TIMES])";
            return false;
        }
        rules->push_back(r);
    }
    if (rules->empty()) {
        *hook = nullptr;
        return true;
    }
    *hook = [rules](uint8_t drive, uint64_t lba, uint32_t count, bool write) -> uint8_t {
        uint64_t end = lba + (count ? count - 1 : 0);
        for (Rule& r : *rules) {
            if (r.drive >= 0 && r.drive != drive) continue;
            if (write ? !r.write : !r.read) continue;
            if (end < r.first || lba > r.last) continue;
            if (r.slow) {
                ::usleep(20000);
                return 0;
            }
            if (r.trace) {
                fprintf(stderr, "VAREK_FAULTS: %s %02x %llu+%u\n", write ? "write" : "read", drive,
                        (unsigned long long)lba, count);
                return 0;
            }
            if (r.pass > 0) {
                --r.pass;
                continue;
            }
            if (r.kill) {
                if (r.times > 0) {
                    --r.times;
                    continue;
                }
                if (r.kill == kKillBefore) die();
                set_transfer_done_hook([](uint8_t, uint64_t, uint32_t, bool) { die(); });
                return 0;
            }
            if (r.times == 0) continue;
            if (r.times > 0) --r.times;
            return r.status;
        }
        return 0;
    };
    return true;
}

bool install_faults_from_environment(std::string* error) {
    const char* spec = std::getenv("VAREK_FAULTS");
    if (!spec || !*spec) return true;
    FaultHook hook;
    if (!parse_faults(spec, &hook, error)) return false;
    set_fault_hook(std::move(hook));
    return true;
}

}  // namespace vpc
