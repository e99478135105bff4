#pragma once
// The patch dialog: which boot sector (a partition named by a boot entry, or a file) and
// which patch.
#include "controls/combo.h"
#include "controls/tv.h"
#include "install/patch.h"

namespace install {

// The sources as a drop-down list's items.
class OsNamesSource : public ComboSource {
public:
    explicit OsNamesSource(const OsNames& names) : names_(names) {}
    void getText(char* buffer, int32_t index, int32_t maxLength) override {
        names_.getText(buffer, index, maxLength);
    }
    int32_t count() override { return names_.count(); }

private:
    const OsNames& names_;
};

class TPatchDialog : public tv::TvFrameDialog {
public:
    TPatchDialog(finalcut::FWidget* owner, const config::Catalogues& texts, const OsNames& names);
    int32_t source() const { return source_->value(); }
    int32_t type() const { return type_->value(); }
    TComboBox* sourceBox() const { return source_; }
    TComboBox* typeBox() const { return type_; }

private:
    OsNamesSource sources_;
    TComboBox* source_;
    TComboBox* type_;
};

// The file dialog of the patch ("*.bin") in `dir`; false when it did not end with Open.
bool patch_file_dialog(const config::Catalogues& texts, const std::string& dir, std::string* chosen);

}  // namespace install
