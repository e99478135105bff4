#pragma once
// The user as the text interface meets them: messages and questions as message boxes, a
// choice as a small dialog of radio buttons. One port lives for each run of the interface
// and reaches every menu action by reference. While no interface runs (no desktop) the
// boxes go to the terminal.
#include "config/user_port.h"

namespace tv {

class DialogPort : public UserPort {
public:
    int message(const char* text, uint16_t flags) override;
    int message_in(const MessageRect& bounds, const char* text, uint16_t flags) override;
    int choose(const char* title, const char* const* items, int count, int initial) override;
    // No progress window exists yet; the long operations bring their own.
    void progress(int percent, const char* status) override;
    bool stop_requested() override;
};

// A message box of the given size on the desktop, and the command that ended it; without
// a desktop, the terminal.
int show_message_box(const MessageRect& bounds, const char* text, uint16_t flags);

}  // namespace tv
