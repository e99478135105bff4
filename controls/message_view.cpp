/*
 * Routes message boxes to show_message_box while installed; a null presenter takes it out again.
 */
#include "controls/message_view.h"

#include "config/message_box.h"
#include "controls/dialog_port.h"

namespace tv {

void install_message_view() { set_message_rect_presenter(show_message_box); }
void uninstall_message_view() { set_message_rect_presenter(nullptr); }

}  // namespace tv
