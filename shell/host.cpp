/*
 * Runs the host check from the DOS services with a user port that shows its messages as message
 * boxes.
 */
#include "shell/host.h"

#include "config/message_box.h"

namespace shell {

namespace {
// Only messages reach the user; a choice is answered with -1 at once and progress is dropped.
class BoxPort : public UserPort {
public:
    int message(const char* text, uint16_t flags) override { return message_box_text(text, flags); }
    int choose(const char*, const char* const*, int, int) override { return -1; }
    void progress(int, const char*) override {}
    bool stop_requested() override { return false; }
};
}  // namespace

bool refuse_foreign_host() {
    BoxPort port;
    return dos::refuse_foreign_host(port);
}

}  // namespace shell
