#pragma once
// The two questions of a removal without a usable track copy: which manual method, and
// for the track image, which "hd*.bin" file.
#include <string>

#include "controls/tv.h"
#include "controls/radio_column.h"

namespace install {

// OK gives the checked method; any other ending -1.
int method_dialog_result(int command, int item);

class TUninstMethodDialog : public tv::TvFrameDialog {
public:
    explicit TUninstMethodDialog(finalcut::FWidget* owner);
    int selected() const { return methods_.selected(); }
    tv::RadioColumn& methods() { return methods_; }

private:
    tv::RadioColumn methods_;
};

// 0 ("hd_track"), 1 ("fdisk_mbr") or -1.
int uninstall_method_dialog();

// The chosen file's path in `out` and true when the dialog was closed with Open; a path
// that does not fit `size` counts as no choice.
bool track_file_dialog(char* out, int size);
// The same choice given back, for the rule on long paths.
bool take_track_file(const std::string& chosen, char* out, int size);

}  // namespace install
