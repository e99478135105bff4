#pragma once
// Test support of the long operations: a scripted user, catalogue texts that name their
// keys, disks made of scratch image files, and the outside checkers of a FAT file system.
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "config/catalog.h"
#include "config/user_port.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace op_testing {

using test_support::ScratchDir;

// A shell command's standard output; *status its exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
    const test_support::RunResult r = test_support::run_shell(command);
    if (status) *status = r.status;
    return r.out;
}

// Answers questions from a script (Yes when it runs out) and records every text.
class ScriptPort : public UserPort {
public:
    ScriptPort() = default;
    // A user who reads the texts of `texts`.
    explicit ScriptPort(const config::Catalogues& texts) { speak_from(texts); }

    std::deque<int> answers;          // commands: cmYes, cmNo, cmOK ...
    std::vector<std::string> texts;   // every message, in order
    std::vector<std::string> statuses;
    int stopAfter = -1;  // progress calls until stop_requested says true once
    int progressCalls = 0;
    int lastPercent = -1;

    int message(const char* text, uint16_t flags) override {
        texts.push_back(text);
        if (!(flags & (mfYesButton | mfNoButton))) return cmOK;
        if (answers.empty()) return cmYes;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    int choose(const char*, const char* const*, int, int initial) override { return initial; }
    void progress(int percent, const char* status) override {
        ++progressCalls;
        lastPercent = percent;
        if (status) statuses.push_back(status);
    }
    bool stop_requested() override {
        if (stopAfter < 0 || progressCalls < stopAfter) return false;
        stopAfter = -1;
        return true;
    }
    bool said(const std::string& key) const {
        for (const std::string& t : texts)
            if (t.rfind(key, 0) == 0) return true;
        return false;
    }
};

// Every key's text is the key itself (followed by its conversions), so the texts a port
// records name the messages.
inline void name_keys(config::Catalogues& catalogues, const std::vector<std::string>& keys) {
    catalogues.messages.clear();
    for (const std::string& k : keys) {
        std::string text = k;
        if (k == "Format.wfail") text += " %d";
        if (k == "Format.stat") text += " %s %d %d %d %d %d";
        if (k == "Move.fail?") text += " %u %d";
        if (k == "Move.lost") text += " %u";
        if (k == "Move.resume?") text += " %u %u %u";
        catalogues.messages.set(String(k.c_str()), String(text.c_str()));
    }
}

inline std::string sh_quote(const std::string& s) { return test_support::shell_quote(s); }

// fsck.fat -n on the bytes of [first, first + count) of the image; its output in *out.
inline bool fsck_ok(const std::string& image, uint32_t first, uint32_t count, std::string* out,
                    const std::string& scratch) {
    std::string target = image;
    if (first != 0) {
        target = scratch + "/part.img";
        run("dd if=" + sh_quote(image) + " of=" + sh_quote(target) + " bs=512 skip=" +
            std::to_string(first) + " count=" + std::to_string(count) +
            " conv=sparse status=none 2>&1");
    }
    int status = -1;
    *out = run("fsck.fat -n " + sh_quote(target) + " 2>&1", &status);
    if (first != 0) unlink(target.c_str());
    return status == 0;
}

// mtools on the partition at byte offset `offset`: a file in, listed, out again.
inline bool mtools_round_trip(const std::string& image, uint64_t offset, const std::string& scratch,
                              std::string* why) {
    const std::string spec = sh_quote(image + "@@" + std::to_string(offset));
    const std::string in = scratch + "/in.bin", back = scratch + "/back.bin";
    run("head -c 300000 /dev/urandom > " + sh_quote(in));
    int s1 = -1, s2 = -1, s3 = -1;
    std::string o1 = run("MTOOLS_SKIP_CHECK=1 mcopy -o -i " + spec + " " + sh_quote(in) + " ::/DATA.BIN 2>&1", &s1);
    std::string o2 = run("MTOOLS_SKIP_CHECK=1 mdir -i " + spec + " ::/ 2>&1", &s2);
    run("rm -f " + sh_quote(back));
    std::string o3 = run("MTOOLS_SKIP_CHECK=1 mcopy -i " + spec + " ::/DATA.BIN " + sh_quote(back) + " 2>&1", &s3);
    int same = -1;
    run("cmp -s " + sh_quote(in) + " " + sh_quote(back), &same);
    *why = o1 + o2 + o3;
    return s1 == 0 && s2 == 0 && s3 == 0 && same == 0 && o2.find("DATA") != std::string::npos;
}

}  // namespace op_testing
