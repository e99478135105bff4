#include "install/backup_dialog.h"

#include "config/catalog.h"
#include "controls/drive_select.h"
#include "controls/menu_action.h"
#include "controls/screen_text.h"
#include "disk/dos.h"
#include "install/install_menu.h"
#include "install/run_lock.h"
#include "platform/hostio.h"

using namespace finalcut;

namespace install {

namespace {

FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}
FString screen(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_screen(message_text(texts, key).text())};
}

// From the screen's characters back to the catalogue's bytes: the comment is typed on a
// Unicode terminal, and the file keeps code-page bytes; what has no byte becomes '?'.
std::string to_bytes(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            continue;
        }
        char found = '?';
        // Runs the catalogue's own conversion over the upper 128 codes until one gives this
        // character, so no reverse table has to be kept in step with it. Each character gives
        // exactly one byte, so the length never grows.
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char one[2] = {char(b), 0};
            const std::wstring w = tv::to_screen(one);
            if (w.size() == 1 && w[0] == c) {
                found = char(b);
                break;
            }
        }
        out += found;
    }
    return out;
}

}  // namespace

TGetBackNameDialog::TGetBackNameDialog(FWidget* owner, const config::Catalogues& texts)
    : tv::TvFrameDialog{FString{}, owner} {
    tv::placeWindow(this, tv::TRect{14, 7, 65, 15});
    centre();
    auto* text = new FLabel{screen(texts, "Backup.comment"), this};
    tv::placeControl(text, tv::TRect{4, 2, 47, 3});
    input_ = new FLineEdit{this};
    tv::placeControl(input_, tv::TRect{4, 3, 47, 4});
    input_->setMaxLength(BackupEntry::kCommentMax);
    addButton(tv::TRect{19, 5, 31, 7}, caption(texts, "Continue"), tv::cmOK, true);
    input_->setFocus();
}

std::string TGetBackNameDialog::comment() const { return to_bytes(input_->getText().toWString()); }

TBackupDialog::TBackupDialog(FWidget* owner, UserPort& user, disk::DiskTable& disks, TrackTable& tracks,
                             const config::Clock& clock, const std::string& fileName)
    : tv::TvFrameDialog{screen(user.catalogues(), "BackupDlg"), owner}, user_(user), disks_(disks), tracks_(tracks),
      clock_(clock), fileName_(fileName) {
    tv::placeWindow(this, tv::TRect{1, 5, 78, 18});
    // The toolkit's list box carries its scroll bar inside: it takes the bar's column too.
    list_ = new FListBox{this};
    tv::placeControl(list_, tv::TRect{2, 2, 75, 7});
    list_->addCallback("row-changed", [this] { showDetails(); });
    list_->addCallback("clicked", [this] { restore(); });
    struct Field {
        const char* label;
        tv::TRect at, value;
    } fields[5] = {
        {"Backup.chs", {2, 8, 8, 9}, {9, 8, 24, 9}},
        {"Backup.cap", {27, 8, 41, 9}, {42, 8, 49, 9}},
        {"Backup.siz", {50, 8, 64, 9}, {65, 8, 75, 9}},
        {"Backup.mod", {2, 10, 8, 11}, {9, 10, 49, 11}},
        {"Backup.S/N", {50, 10, 54, 11}, {55, 10, 75, 11}},
    };
    for (int i = 0; i < 5; ++i) {
        auto* label = new FLabel{screen(user.catalogues(), fields[i].label), this};
        tv::placeControl(label, fields[i].at);
        values_[i] = new TColoredText{this, fields[i].value, String(""), 0x17};
    }
    readState_ = hostio::read_whole_file(hostio::resolve(fileName_), read_, kBackupFileLimit);
    backups_.load(fileName_.c_str());
    if (backups_.unreadable())
        tell(user_, mfWarning | mfOKButton, message_text(user_, "Backup.damaged_file").text(), file_part(fileName_).c_str());
    // Its own status line over the application's footer while it exists.
    if (FWidget* desk = tv::desktop()) {
        const int w = int(desk->getWidth()), h = int(desk->getHeight());
        const String hints = message_text(user_, "Backup.add") + "  " + message_text(user_, "Backup.del") + "  " +
                             message_text(user_, "Backup.rst");
        statusLine_ = new TColoredText{desk, tv::TRect{0, h - 1, w, h}, hints, 0x70};
        statusLine_->show();
        statusLine_->redraw();
    }
    refill(0);
    list_->setFocus();
}

// The status line is a child of the desktop and not of this dialog, so it would stay on the screen
// if it were not deleted here.
TBackupDialog::~TBackupDialog() { delete statusLine_; }

// The list box counts from 1 and the collection from 0. An empty list gives -1, for which at()
// returns a null pointer.
int TBackupDialog::focused() const {
    return backups_.count() ? int(list_->currentItem()) - 1 : -1;
}

void TBackupDialog::refill(int focus) {
    list_->clear();
    for (int i = 0; i < backups_.count(); ++i) list_->insert(FString{tv::to_screen(backups_.at(i)->text)});
    // Clamping keeps the focus in range after a deletion: removing index 2 of three entries leaves
    // two, so 2 becomes 1 and list item 2 is selected.
    if (backups_.count()) list_->setCurrentItem(std::size_t(std::clamp(focus, 0, backups_.count() - 1) + 1));
    list_->redraw();
    // -2 is a value focused() never returns. It forces showDetails() to run, since the same index
    // may now stand for another entry.
    shown_ = -2;
    showDetails();
}

void TBackupDialog::showDetails() {
    const int i = focused();
    if (i == shown_) return;
    shown_ = i;
    const BackupDetails d = backup_details(backups_.at(i), message_text(user_, "Backup.unavale").text());
    const std::string* texts[5] = {&d.chs, &d.megabytes, &d.sectors, &d.model, &d.serial};
    for (int k = 0; k < 5; ++k) values_[k]->setText(String(texts[k]->c_str()));
}

void TBackupDialog::add() {
    const auto disk = choose_disk(user_.catalogues(), disks_, false);
    if (!disk) return;
    auto e = std::make_unique<BackupEntry>();
    const int kind = examine_for_backup(*disk, e.get());
    if (kind != 3) {
        tell(user_, mfError | mfOKButton, message_text(user_, "Backup.no_varek!").text(), kind);
        return;
    }
    TGetBackNameDialog name{tv::desktop() ? tv::desktop() : getParentWidget(), user_.catalogues()};
    if (exec_view(&name) != tv::cmOK) return;
    stamp_backup(e.get(), name.comment().c_str(), clock_.now());
    const int at = backups_.insert(std::move(e));
    modified_ = true;
    refill(at);
}

void TBackupDialog::remove() {
    const int i = focused();
    if (i < 0) return;
    if (!ask_yes(user_, mfConfirmation, message_text(user_, "Backup.delete?").text())) return;
    backups_.remove(i);
    modified_ = true;
    refill(i);
}

void TBackupDialog::restore() {
    if (backups_.count() == 0) return;
    if (!ask_yes(user_, mfConfirmation, message_text(user_, "Backup.restore?").text())) return;
    const auto disk = choose_disk(user_.catalogues(), disks_, false);
    if (!disk) return;
    const int i = focused();
    const BackupEntry* e = backups_.at(i);
    if (!e) {
        tell(user_, mfError | mfOKButton, message_text(user_, "Backup.bad_entry").text());
        return;
    }
    tell_failure(user_, restore_backup(tracks_, user_, *e, *disk, backups_.unverified(i)));
}

bool TBackupDialog::mayClose() {
    if (!modified_) return true;
    // Yes saves, No drops the changes; leaving the question (Esc) keeps the dialog open.
    const int answer = tell(user_, mfConfirmation | mfYesButton | mfNoButton, message_text(user_, "Backup.save?").text());
    if (answer == cmNo) return true;
    if (answer != cmYes) return false;
    int r = 1;
    {
        RunLock lock;  // one run at a time replaces the file
        if (lock.take(tracks_, disk::DiskHandle(), user_).ok()) {
            std::vector<uint8_t> now;
            const int state = hostio::read_whole_file(hostio::resolve(fileName_), now, kBackupFileLimit);
            r = state == readState_ && now == read_ ? 0 : kBackupChangedMeanwhile;
            // A file that could not be read goes aside first; the user learns its new name.
            std::string aside;
            if (r == 0 && backups_.unreadable() && backups_.set_aside(fileName_.c_str(), &aside) == 0)
                tell(user_, mfWarning | mfOKButton, message_text(user_, "Backup.set_aside").text(), file_part(aside).c_str());
            if (r == 0) r = backups_.save(fileName_.c_str());
        }
    }
    if (r != 0)
        tell(user_, mfError | mfOKButton, message_text(user_, "Backup.saving").text(),
             message_text(user_, backup_save_reason(r)));
    modified_ = false;
    return true;
}

void TBackupDialog::onKeyDown(FKeyEvent* ev) {
    // The keys count only while the focus lies in this dialog's own window; otherwise they go on
    // to the base class.
    if (FWindow::getWindowWidget(getFocusWidget()) == this) {
        if (ev->key() == FKey::Insert) {
            ev->accept();
            add();
            return;
        }
        if (ev->key() == FKey::Del_char) {
            ev->accept();
            remove();
            return;
        }
    }
    tv::TvFrameDialog::onKeyDown(ev);
}

void TBackupDialog::onKeyPress(FKeyEvent* ev) {
    if (ev->key() == FKey::Insert || ev->key() == FKey::Del_char) {
        ev->accept();  // done on the way down
        return;
    }
    if (isEscapeKey(ev->key())) {
        ev->accept();
        // Escape takes the same path as a save question, so unsaved changes are not lost without
        // an answer.
        if (mayClose()) endModal(tv::cmCancel);
        return;
    }
    tv::TvFrameDialog::onKeyPress(ev);
}

int32_t menu_backups(Session& session) {
    UserPort& user = session.user();
    if (dos::refuse_foreign_host(user)) return tv::kRefused;
    if (FWidget* desk = tv::desktop()) {
        TBackupDialog dialog{desk, user, session.disks, session.tracks, session.clock, session.places.file(backup_file_name())};
        exec_view(&dialog);
    }
    return tv::kCloseMenu;
}

}  // namespace install
