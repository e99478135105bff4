#pragma once
// A user port over the message boxes: the text interface shows them as dialogs, the
// subcommands on the terminal (each through the presenter installed for it). For the
// tasks that take a UserPort until every front end has its own.
#include "config/message_box.h"
#include "config/user_port.h"

namespace install {

class MessageBoxPort : public UserPort {
public:
    int message(const char* text, uint16_t flags) override { return message_box_text(text, flags); }
    int choose(const char*, const char* const*, int count, int initial) override {
        return initial >= 0 && initial < count ? initial : -1;
    }
    void progress(int, const char*) override {}
    bool stop_requested() override { return false; }
};

}  // namespace install
