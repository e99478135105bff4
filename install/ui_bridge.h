#pragma once
// The installation's seams for the code that includes the toolkit's headers (built as
// C++17 under clang, which cannot read the installation's own headers).
namespace install {

void connect_dialogs(int (*selectTrack)(), bool (*agreement)(), int (*method)(),
                     bool (*file)(char* out, int size));
// "ShowLicense" is exactly "yes" and the user did not agree: false.
bool install_agreement();
void install_on(int disk);
void remove_from(int disk);

}  // namespace install
