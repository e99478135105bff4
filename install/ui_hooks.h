#pragma once
// Hands the installation's dialogs to the menu and to the installation and removal;
// free of the toolkit's headers.
namespace install {

void register_ui();

}  // namespace install
