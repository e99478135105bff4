#pragma once
// Message boxes as dialogs on the screen, while the user interface runs.

namespace tv {
// Installs the dialog presenter for message boxes; uninstall restores the terminal one.
void install_message_view();
void uninstall_message_view();
}  // namespace tv
