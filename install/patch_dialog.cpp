#include "install/patch_dialog.h"

#include <cstdio>
#include <string>

#include "config/catalog.h"
#include "controls/drive_select.h"
#include "controls/menu_action.h"
#include "controls/screen_text.h"
#include "install/install_menu.h"
#include "install/track_backup.h"
#include "partitions/extent.h"
#include "partitions/ptypes.h"

using namespace finalcut;

namespace install {

namespace {
FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}
FString screen(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_screen(message_text(texts, key).text())};
}
}  // namespace

TPatchDialog::TPatchDialog(FWidget* owner, const config::Catalogues& texts, const OsNames& names)
    : tv::TvFrameDialog{screen(texts, "Patch.dlg"), owner}, sources_(names) {
    tv::placeWindow(this, tv::TRect{0, 0, 33, 12});
    centre();
    source_ = new TComboBox{this, tv::TRect{3, 3, 30, 4}, &sources_, 0};
    StringSet types;
    for (const PatchType& t : patchTypes) types.add(String(t.name));
    type_ = new TComboBox{this, tv::TRect{3, 6, 30, 7}, types, 0};
    // Labels after their controls: a label outliving its control would crash the toolkit.
    auto* src = new FLabel{caption(texts, "Patch.src"), this};
    tv::placeControl(src, tv::TRect{3, 2, 30, 3});
    src->setAccelWidget(source_);
    auto* type = new FLabel{caption(texts, "Patch.type"), this};
    tv::placeControl(type, tv::TRect{3, 5, 30, 6});
    type->setAccelWidget(type_);
    addButton(tv::TRect{2, 9, 16, 11}, caption(texts, "OK"), tv::cmOK, true);
    addButton(tv::TRect{17, 9, 31, 11}, caption(texts, "Cancel"), tv::cmCancel);
    source_->setFocus();
}

bool patch_file_dialog(const config::Catalogues& texts, const std::string& dir, std::string* chosen) {
    FWidget* owner = tv::desktop();
    if (!owner) return false;
    FWidget* before = FWidget::getFocusWidget();
    {
        // The toolkit's filter is one case-sensitive pattern; DOS names have no case.
        FFileDialog dialog{FString{dir.empty() ? "." : dir}, FString{"*.[bB][iI][nN]"}, FFileDialog::DialogType::Open,
                           owner};
        dialog.setText(screen(texts, "Patch.dlg"));
        for (FObject* child : dialog.getChildren()) {
            if (auto* line = dynamic_cast<FLineEdit*>(child)) {
                // The toolkit leaves room for a word of eight characters before the field.
                line->setLabelText(caption(texts, "Patch.fname"));
            } else if (auto* button = dynamic_cast<FButton*>(child)) {
                if (button->getText() == "&Open")
                    button->setText(caption(texts, "Open"));
                else if (button->getText() == "&Cancel")
                    button->setText(caption(texts, "Cancel"));
            }
        }
        if (dialog.exec() == FDialog::ResultCode::Accept) *chosen = dialog.getSelectedFile().toString();
        // A name typed alone is one of the dialog's directory.
        if (!chosen->empty() && (*chosen)[0] != '/' && !dir.empty()) *chosen = dir + "/" + *chosen;
    }
    if (before && before->isShown()) {
        if (auto* w = FWindow::getWindowWidget(before)) {
            if (auto* d = dynamic_cast<FDialog*>(w)) d->activateDialog();
            w->redraw();
        }
        before->setFocus();
    }
    return !chosen->empty();
}

// Varek's boot entries, then every other FAT partition of the disk by its id as setup
// ptable shows it, then the file.
void offered_sources(const config::Catalogues& texts, const disk::DiskHandle& disk, OsNames* out) {
    OsNames varek;
    fill_os_names(disk, "", &varek);
    *out = OsNames{};
    for (int32_t i = 0; i + 1 < varek.count(); ++i) {
        char name[OsNames::kNameBytes + 1] = {};
        varek.getText(name, i, OsNames::kNameBytes);
        out->add(name, varek.value(i), varek.sector(i));
    }
    partitions::EXTENT_CONFIG layout;
    auto offer = [out](const partitions::EXTENT* e) {
        if (!partitions::is_fat16_format_type(e->type) && !partitions::is_fat32_format_type(e->type) &&
            e->type != 0x01 && e->type != 0x04)
            return;
        for (int32_t i = 0; i < out->count(); ++i)
            if (out->sector(i) == e->first) return;  // one of Varek's entries
        char name[OsNames::kNameBytes + 1];
        std::snprintf(name, sizeof name, "%ld %s", long(e->id), partitions::type_name(e->type));
        out->add(name, OsNames::kSectorValue, e->first);
    };
    if (layout.load(disk) >= 0 && layout.units) {
        const partitions::EXTENT* u = layout.units;
        do {
            offer(u);
            if (const partitions::EXTENT* c = u->children) {
                do {
                    offer(c);
                    c = c->next;
                } while (c && c != u->children);
            }
            u = u->next;
        } while (u && u != layout.units);
    }
    out->add(message_text(texts, "Patch.file").text(), OsNames::kFileValue);
}

int32_t menu_bootfix(Session& session) {
    UserPort& user = session.user();
    const auto disk = choose_disk(session.catalogues, session.disks, false);
    FWidget* desk = tv::desktop();
    if (!disk || !desk) return tv::kCloseMenu;
    OsNames names;
    offered_sources(session.catalogues, *disk, &names);
    PatchRequest request;
    request.disk = *disk;
    {
        TPatchDialog dialog{desk, session.catalogues, names};
        if (exec_view(&dialog) != tv::cmOK) return tv::kCloseMenu;
        request.source = names.value(dialog.source());
        request.sector = names.sector(dialog.source());
        request.type = dialog.type();
    }
    std::string file;
    if (request.source == OsNames::kFileValue) {
        if (!patch_file_dialog(session.catalogues, session.places.changing(), &file)) return tv::kCloseMenu;
        request.fileName = file.c_str();
    }
    run_patch(session.tracks, user, request);
    return tv::kCloseMenu;
}

}  // namespace install
