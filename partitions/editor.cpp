/*
 * Runs the full-screen partition editor, in which a cylinder map, a partition list and a scroll
 * bar show the same current cylinder. A change in the list or the scroll bar goes through the
 * dialog's broadcast to the map, whose cmMapMoved message then brings the other controls in line.
 * Edits change the layout in memory and set its flag bits, from which the dialog decides when to
 * redraw and whether to ask about saving. The save itself comes after the dialog has closed, while
 * the run lock is still held.
 */
#include "partitions/editor.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "config/catalog.h"
#include "config/message_box.h"
#include "controls/screen_text.h"
#include "install/disk_probe.h"
#include "install/run_lock.h"
#include "partitions/create.h"
#include "partitions/move.h"
#include "partitions/operations.h"
#include "partitions/ops_ui.h"
#include "partitions/undo.h"
#include "controls/drive_select.h"
#include "controls/menu_action.h"
#include "disk/dos.h"

using namespace finalcut;

namespace partitions {

namespace {

FString screen_text(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_screen(message_text(texts, key).text())};
}
FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}

// A context menu at a terminal cell, run modally; the index chosen or -1.
class PopupMenu : public FMenu {
public:
    // The menu's own item has no text and stands in no menu bar, so it must not take the focus.
    explicit PopupMenu(FWidget* p) : FMenu{FString{}, p} { getItem()->unsetFocusable(); }
    // Items with an empty text are separators: a line of their own (the toolkit draws a
    // separator item as the line instead of its text).
    int exec(FPoint at, const std::vector<FString>& items, const FRect& inside) {
        FMenuItem* last = nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].isEmpty()) {
                // A separator ahead of the first real item is dropped, as it would divide nothing.
                if (last) (new FMenuItem{this})->setSeparator();
                continue;
            }
            last = new FMenuItem{FString{items[i]}, this};
            // The index is that in `items`, separators counted: for "A", "", "B" the choices are 0
            // and 2, so the caller can index its own parallel list with the result.
            last->addCallback("clicked", [this, i] { chosen_ = int(i); });
        }
        const auto* r = getRootWidget();
        // Left and up a cell at a time until it lies within the dialog.
        int x = at.getX(), y = at.getY();
        // A menu 20 cells wide at x = 60 would end at 79; with the inside ending at 70 it moves
        // left to 51. One that is too wide stops at the left edge and runs over on the right.
        const int w = int(getWidth()), h = int(getHeight());
        while (x > inside.getX1() && x + w - 1 > inside.getX2()) --x;
        while (y > inside.getY1() && y + h - 1 > inside.getY2()) --y;
        // Positions so far are terminal cells, while setPos counts from inside the root widget's
        // padding.
        setPos(FPoint{x - r->getLeftPadding(), y - r->getTopPadding()});
        setOpenMenu(this);
        setVisible();
        show();
        raiseWindow();
        selectFirstItem();
        if (auto* sel = getSelectedItem()) sel->setFocus();
        redraw();
        // Set only just before the nested loop starts, so that a hide() during the set-up above
        // ends no loop.
        running_ = true;
        FApplication::getApplicationObject()->enterLoop();
        return chosen_;
    }
    // Closing the menu is what ends exec(). The flag is cleared before exitLoop, so a second
    // hide() cannot end the loop of the dialog underneath.
    void hide() override {
        FMenu::hide();
        if (running_) {
            running_ = false;
            FApplication::getApplicationObject()->exitLoop();
        }
    }

private:
    // Stays -1 when the menu closes without a choice.
    int chosen_ = -1;
    bool running_ = false;
};

// A stand-alone scroll bar stays blank until it is drawn once it is shown.
class MapScrollBar : public FScrollbar {
public:
    explicit MapScrollBar(FWidget* p) : FScrollbar{Orientation::Vertical, p} {}

protected:
    void onShow(FShowEvent*) override { redraw(); }
};

void extent_name(const EXTENT* e, char* out) { partition_label(e->id, e->isLogical(), out); }

}  // namespace

// ---- the map ---------------------------------------------------------------------------

TPartitionMap::TPartitionMap(TPtnDialog* owner, const tv::TRect& bounds, EXTENT_CONFIG* config)
    : FWidget{owner}, owner_(owner), config_(config), cursor_(config, bounds.width(), bounds.height()) {
    tv::placeControl(this, bounds);
    setFocusable();
    setVisibleCursor();
}

// Turns the offset within the visible page into a cell counted from 1. With a width of 64, top 0
// and cylinder 130, the cursor goes to column 3 of row 3.
void TPartitionMap::placeCursor() {
    const int32_t at = cursor_.current - cursor_.top;
    setCursorPos(FPoint{1 + at % cursor_.width, 1 + at / cursor_.width});
}

// The dialog may call back into the map while it handles the message. The raised lock lets the
// cursor recognise such a call, and a count instead of a flag keeps nested messages right.
void TPartitionMap::tellOwner(int command) {
    ++cursor_.lock;
    owner_->broadcast(command, this);
    --cursor_.lock;
}

// The cursor decides whether the move takes place; if not, nothing is redrawn and no message goes
// out, which also ends a round of mutual updates. `force` is for a layout that changed under an
// unchanged position.
void TPartitionMap::setCurrent(int32_t c, bool force) {
    const MapCursor::Move m = cursor_.setCurrent(c, force);
    if (!m.done) return;
    if (m.redraw || m.topChanged) redraw();
    placeCursor();
    tellOwner(cmMapMoved);
}

void TPartitionMap::draw() {
    // Without a disk there are no cylinders to ask map_cell about, so the area is just blanked.
    if (!config_->disk) {
        setColor();
        clearArea();
        return;
    }
    for (int y = 0; y < cursor_.height; ++y) {
        print() << FPoint{1, y + 1};
        for (int x = 0; x < cursor_.width; ++x) {
            const MapCell cell = map_cell(*config_, cursor_.top + y * cursor_.width + x);
            print() << tv::attr(cell.attr) << tv::cp437(cell.ch);
        }
    }
    placeCursor();
}

void TPartitionMap::startUnit() {
    // Tested before the type is asked for, so that the user does not answer a question in vain.
    if (config_->firstFreeId() < 0) {
        tell(owner_->user(), mfWarning | mfOKButton, message_text(owner_->user(), "Prtn.nounits").text());
        return;
    }
    const int32_t type = ask_new_unit_type(owner_->user().catalogues());
    // A negative type means that none was chosen, and no marking begins.
    if (type < 0) return;
    if (cursor_.startMarking(type).ok()) {
        redraw();
        placeCursor();
        // The cylinder is the same but now belongs to a new unit, so the list and the status text
        // must be brought up to date.
        tellOwner(cmMapMoved);
    }
}

// Redraws and tells the owner after a failure too, because the unit being marked may then have
// been taken out. deleteHere uses the result to learn whether there is still something to delete.
bool TPartitionMap::endMarking() {
    const Result result = tell_failure(owner_->user(), cursor_.endMarking(), mfWarning);
    redraw();
    tellOwner(cmMapMoved);
    return result.ok();
}

void TPartitionMap::deleteHere() {
    // The cursor holds the unit being marked out: the marking ends first, so that deleting
    // the unit leaves nothing pointing at it. A unit that could not be kept is gone already.
    if (cursor_.marking && !endMarking()) return;
    EXTENT* e = nullptr;
    config_->extentAtCylinder(cursor_.current, &e);
    // On a free area there is nothing to delete, and no question is asked.
    if (!e) return;
    char name[8];
    extent_name(e, name);
    if (!ask_yes(owner_->user(), mfWarning, message_text(owner_->user(), "Prtn.delete?").text(), name)) return;
    // `e` is not valid after this. The message below makes the dialog look up afresh what lies at
    // the cylinder.
    delete_extent(*config_, e);
    redraw();
    tellOwner(cmMapMoved);
}

// The targets are not limited here: Left on cylinder 0 asks for -1, and the cursor has to deal
// with it. Keys that are not accepted go on to the dialog, which is how Insert gets there.
void TPartitionMap::onKeyPress(FKeyEvent* ev) {
    const FKey k = ev->key();
    const int32_t c = cursor_.current;
    const int32_t page = cursor_.width * cursor_.height;
    switch (k) {
    case FKey::Home: setCurrent(0); break;
    case FKey::End: setCurrent(cursor_.cylinders() - 1); break;
    case FKey::Left: setCurrent(c - 1); break;
    case FKey::Right: setCurrent(c + 1); break;
    case FKey::Up: setCurrent(c - cursor_.width); break;
    case FKey::Down: setCurrent(c + cursor_.width); break;
    case FKey::Page_up: setCurrent(c - page); break;
    case FKey::Page_down: setCurrent(c + page); break;
    case FKey::Ctrl_left: setCurrent(cursor_.runStartBefore()); break;
    case FKey::Ctrl_right: setCurrent(cursor_.runEndAfter()); break;
    case FKey::Space:
        if (cursor_.marking) endMarking();
        else startUnit();
        break;
    case FKey::Return:
    case FKey::Enter:
        if (cursor_.marking) endMarking();
        else owner_->operationsMenu();
        break;
    case FKey::Escape:
        // Without a marking, Escape is left unaccepted, so that it reaches the dialog and closes
        // it.
        if (!cursor_.marking) return;
        cursor_.discardMarking();
        redraw();
        tellOwner(cmMapMoved);
        break;
    case FKey::Del_char: deleteHere(); break;
    default: return;
    }
    ev->accept();
}

void TPartitionMap::onMouseDown(FMouseEvent* ev) {
    // The right button moves the cursor as well, so the menu that opens on its release is for the
    // cylinder under the pointer.
    if (ev->getButton() != MouseButton::Left && ev->getButton() != MouseButton::Right) return;
    if (!hasFocus()) setFocus();
    // Mouse positions count from 1, map cells from 0.
    const int x = ev->getX() - 1, y = ev->getY() - 1;
    if (x >= 0 && y >= 0 && x < cursor_.width && y < cursor_.height)
        setCurrent(cursor_.top + y * cursor_.width + x);
}

void TPartitionMap::onMouseUp(FMouseEvent* ev) {
    if (ev->getButton() == MouseButton::Right) owner_->operationsMenu();
}

void TPartitionMap::onFocusIn(FFocusEvent*) {
    redraw();
    // The dialog has no action of its own for this message, but handling it runs afterEvent, which
    // carries out a pending redraw.
    tellOwner(cmMapFocused);
}

// ---- the dialog ------------------------------------------------------------------------

TPtnDialog::TPtnDialog(FWidget* owner, EXTENT_CONFIG* config, UserPort& user, const PtnRun& run)
    : tv::TvFrameDialog{screen_text(user.catalogues(), "Prtn.dlg"), owner}, config_(config), user_(user), run_(run) {
    const config::Catalogues& texts = user.catalogues();
    tv::placeWindow(this, tv::TRect{0, 0, 71, 18});
    centre();
    // The list box reads its entries from this object, so it must outlive combo_; the destructor
    // keeps to that order.
    names_ = new PartitionNames(config);
    combo_ = new TComboBox(this, tv::TRect{3, 3, 30, 4}, names_, 0);
    combo_->setDropHeight(18 - 6);
    auto* tag = new FLabel{caption(texts, "Prtn.tag"), this};
    tv::placeControl(tag, tv::TRect{3, 2, 25, 3});
    tag->setAccelWidget(combo_);
    map_ = new TPartitionMap(this, tv::TRect{3, 6, 67, 16}, config);
    auto* mapLabel = new FLabel{caption(texts, "Prtn.map"), this};
    tv::placeControl(mapLabel, tv::TRect{3, 5, 37, 6});
    mapLabel->setAccelWidget(map_);
    scrollBar_ = new MapScrollBar{this};
    tv::placeControl(scrollBar_, tv::TRect{67, 6, 68, 16});
    const int cylinders = config->disk ? int(config->disk->cylinders) : 0;
    scrollBar_->setRange(0, cylinders);
    // The map is 64 x 10 cells, so a page is 640 cylinders. Adding a page to the document size
    // makes the last scroll position equal the end of the range: with 1024 cylinders, 1664 - 640 =
    // 1024.
    scrollBar_->setPageSize(cylinders + 640, 640);
    scrollBar_->setValue(0);
    // For steps and pages the bar reports only the kind of movement, and the new value is worked
    // out here: a step is one map row of 64 cylinders. When the slider is dragged, the value is
    // already set and the default case keeps it.
    scrollBar_->addCallback("change-value", [this] {
        int v = scrollBar_->getValue();
        switch (scrollBar_->getScrollType()) {
        case FScrollbar::ScrollType::StepBackward:
        case FScrollbar::ScrollType::WheelUp: v -= 64; break;
        case FScrollbar::ScrollType::StepForward:
        case FScrollbar::ScrollType::WheelDown: v += 64; break;
        case FScrollbar::ScrollType::PageBackward: v -= 640; break;
        case FScrollbar::ScrollType::PageForward: v += 640; break;
        default: break;
        }
        scrollBar_->setValue(v);
        scrollBar_->drawBar();
        // The value is read back because setValue limits it to the range: a step back from 30 asks
        // for -34 and gives 0. Another step back then changes nothing and sends no message.
        if (scrollBar_->getValue() != lastScroll_) {
            lastScroll_ = scrollBar_->getValue();
            broadcast(cmScrollBarChanged, scrollBar_);
        }
    });
    status_ = new TColoredText(this, tv::TRect{37, 5, 67, 6}, String(), 0x70);
    // The way back from a save, on the dialog's last line.
    new TColoredText(this, tv::TRect{3, 16, 67, 17}, message_text(texts, "Prtn.undohint"), 0x70);
    FButton* close = new FButton{caption(texts, "Close"), this};
    tv::placeButton(close, tv::TRect{52, 3, 68, 5});
    close->addCallback("clicked", [this] { leave(tv::cmOK); });
    setDefaultButton(close);
    map_->setFocus();
    // Forced, so that the first cmMapMoved goes out although the position is already 0. Handling
    // it uses the list, the scroll bar and the status text, so these must exist by now.
    map_->setCurrent(0, true);
}

TPtnDialog::~TPtnDialog() {
    // The list box draws from the names until it goes: it goes first.
    delete combo_;
    delete names_;
}

void TPtnDialog::afterEvent() {
    if (config_->flags & EXTENT_CONFIG::kRedraw) {
        // Cleared before the work, so that a redraw requested during it is kept for the next call.
        config_->flags &= uint8_t(~EXTENT_CONFIG::kRedraw);
        map_->redraw();
        map_->setCurrent(map_->current(), true);
    }
}

void TPtnDialog::broadcast(int command, void*) {
    switch (command) {
    case cmScrollBarChanged: map_->setCurrent(scrollBar_->getValue()); break;
    case cmComboChanged: {
        // The list gives an index, not a partition id. The map goes to the cylinder of the first
        // sector: 20160 / 63 / 16 = 20. The geometry is tested first, as a zero would be a
        // division by zero.
        EXTENT* e = config_->extentAt(combo_->value());
        if (e && config_->disk && config_->disk->heads && config_->disk->sectorsPerTrack)
            map_->setCurrent(int32_t(e->first / config_->disk->sectorsPerTrack / config_->disk->heads));
        break;
    }
    case cmMapMoved: {
        const int32_t c = map_->current();
        // The scroll bar and the list are touched only when they differ from the map, which saves
        // drawing and keeps the controls from answering each other endlessly.
        if (scrollBar_->getValue() != c) {
            scrollBar_->setValue(c);
            // Remembered here too, so that the bar's own callback does not take this value for a
            // movement by the user.
            lastScroll_ = scrollBar_->getValue();
            scrollBar_->redraw();
        }
        EXTENT* e = nullptr;
        config_->extentAtCylinder(c, &e);
        // -1 stands for a free area, where no entry of the list applies.
        int32_t position = e ? config_->indexOfId(e->id) : -1;
        if (position != combo_->value()) {
            combo_->setData(&position);
            combo_->redraw();
        }
        char text[96];
        snprintf(text, sizeof text, "%s: %ld", message_text(user_, "Prtn.cyl").text(), long(c));
        if (const char* mark = map_mark_key(*config_, e)) {
            // The length is measured instead of taken from snprintf, whose result can exceed the
            // buffer when the text was cut; the size left would then wrap around.
            const size_t n = strlen(text);
            snprintf(text + n, sizeof text - n, " %s", message_text(user_, mark).text());
        }
        status_->setText(String(text));
        break;
    }
    default: break;
    }
    // cmMapMoved is left out because afterEvent moves the map itself and would be entered again
    // from here.
    if (command != cmMapMoved) afterEvent();
}

namespace {

// The built-in operations with their dialogs.
constexpr PtnOperationItem builtinItems[2] = {
    {kBuiltinOperationKeys[0], showProperties},
    {kBuiltinOperationKeys[1], createPartition},
};
// The index pairs an operation's key with its dialog function; null tells the caller that there is
// no such entry.
const PtnOperationItem* builtin_item(int32_t index, int32_t, EXTENT*, EXTENT_CONFIG&) {
    return index >= 0 && index < 2 ? &builtinItems[index] : nullptr;
}
constexpr PtnOperation builtinOperations = {0, builtin_operation_count, builtin_item};

// The registry of the operations menu.
const PtnOperation* const kProviders[] = {&builtinOperations, &longOperations};
// The menu is built from this registry and the choice is run with it, so a command number means
// the same operation in both places.
constexpr PtnRegistry kRegistry = registry_of(kProviders);

}  // namespace

void TPtnDialog::operationsMenu() {
    const int32_t c = map_->current();
    EXTENT* e = nullptr;
    config_->extentAtCylinder(c, &e);
    const std::vector<OperationEntry> entries = build_operation_menu(kRegistry, c, e, *config_);
    std::vector<FString> texts;
    std::vector<int32_t> commands;
    // Both lists get one element per entry, a separator being an empty text and -1. The index that
    // the menu returns therefore fits `commands` directly.
    for (const OperationEntry& entry : entries) {
        texts.push_back(entry.item ? caption(user_.catalogues(), entry.item->key) : FString{});
        commands.push_back(entry.item ? entry.command : -1);
    }
    if (texts.empty()) return;
    const MapCursor& cur = map_->cursor();
    const int32_t at = cur.current - cur.top;
    // The offsets count from 0 here, unlike in placeCursor, because getTermX and getTermY already
    // name the map's first cell.
    const FPoint cell{map_->getTermX() + at % cur.width, map_->getTermY() + at / cur.width};
    // Inside the frame.
    const FRect inside{FPoint{getTermX() + 1, getTermY() + 1}, FSize{getWidth() - 2, getHeight() - 2}};
    int chosen = -1;
    {
        // The block destroys the menu before the chosen operation opens dialogs of its own.
        PopupMenu menu{this};
        chosen = menu.exec(cell, texts, inside);
    }
    redraw();
    if (chosen >= 0 && commands[size_t(chosen)] >= 0)
        run_operation(kRegistry, commands[size_t(chosen)], c, e, *config_, user_, run_);
    // Set whatever was chosen, so that the map, the list and the status text are refreshed even if
    // the operation did not ask for it.
    config_->flags |= EXTENT_CONFIG::kRedraw;
    afterEvent();
}

void TPtnDialog::leave(int command) {
    // With nothing changed there is no question, and the result is cmCancel even for the Close
    // button, so no save takes place.
    if (!(config_->flags & EXTENT_CONFIG::kChanged)) {
        endModal(tv::cmCancel);
        return;
    }
    // Cancel matches neither branch below, and the dialog stays open.
    const int answer = tell(user_, mfWarning | mfYesButton | mfNoButton | mfCancelButton,
                            message_text(user_, "Prtn.save?").text());
    if (answer == cmYes) {
        // cmOK is the sign on which editPartitions saves.
        endModal(tv::cmOK);
    } else if (answer == cmNo) {
        // A moved partition's data has left its old place (all of it, when the ranges
        // overlap): leaving unsaved is asked once more.
        if ((config_->flags & EXTENT_CONFIG::kMoved) &&
            !ask_yes(user_, mfWarning, message_text(user_, "Prtn.moved?").text()))
            return;
        endModal(tv::cmCancel);
    }
    (void)command;
}

void TPtnDialog::onKeyDown(FKeyEvent* ev) {
    // Enter on the map is the map's (operations menu, end of marking), not "Close".
    if (getFocusWidget() == map_ && isEnterKey(ev->key())) return;
    tv::TvFrameDialog::onKeyDown(ev);
}

void TPtnDialog::onKeyPress(FKeyEvent* ev) {
    const FKey k = ev->key();
    if (k == FKey::Insert) {
        ev->accept();
        const int32_t c = map_->current();
        // Insert goes straight to creation without the menu, but only where the lookup gives -2.
        // Elsewhere the key is used up without effect.
        if (config_->extentAtCylinder(c) == -2) createPartition(c, nullptr, *config_, user_, run_);
        afterEvent();
        return;
    }
    // While the map has the focus and a unit is being marked, the map accepts Escape itself and it
    // does not get here.
    if (isEscapeKey(k)) {
        ev->accept();
        leave(tv::cmCancel);
        return;
    }
    tv::TvFrameDialog::onKeyPress(ev);
}

// ---- running it ------------------------------------------------------------------------


int32_t editPartitions(install::Session& session, const disk::DiskHandle& target, UserPort& user) {
    install::TrackTable& tracks = session.tracks;
    disk::DiskTable& disks = session.disks;
    const config::Places& places = session.places;
    // Held from the load to the end of the save: no other run changes the table under the
    // editor, and the new place of a moved partition can always be saved.
    // A move that waits is offered to be finished first; until it is, the lock refuses.
    if (disk::move_journal_blocks(target, move_journal_path(places))) finish_interrupted_move(session, user);
    install::RunLock lock;
    if (!lock.take(tracks, target, user).ok()) return 0;
    // The editor's formats and moves write at once, its save at the end: a disk that must
    // not be written is not opened.
    if (!install::refuse_unwritable_disk(target, user).ok()) return 0;
    EXTENT_CONFIG layout;
    layout.load(target);  // an unreadable layout opens empty
    // Even without a readable layout the map needs the geometry, and the later checks need the
    // handle, so both are taken from the target.
    if (!layout.disk) {
        layout.disk = target.info();
        layout.handle = target;
    }
    // Half a save on the disk: its chains may now name other partitions than it shows.
    if (layout.disk && undo_cut_short(undo_directory(places), layout.handle)) {
        tell(user, mfError | mfOKButton, message_text(user, "Prtn.cutshort").text());
        return 0;
    }
    // Starts as cancel, so that only an explicit answer from the dialog leads to a save.
    int command = tv::cmCancel;
    {
        // The dialog works on the local layout through a pointer. The block ends its life before
        // the save, when no control can change the layout any more.
        TPtnDialog dialog{tv::desktop(), &layout, user, PtnRun{places, session.clock}};
        command = exec_view(&dialog);
    }
    if (command == tv::cmOK) {
        UndoJournal journal(undo_directory(places), session.clock);
        // Which partition moved is the move's; that one did is enough to refuse its undo.
        if (layout.flags & EXTENT_CONFIG::kMoved) journal.noteMove(-1, 0, 0, 0);
        // A failed save is reported, but the function goes on, because a move still has to be
        // settled below.
        tell_failure(user, layout.save(target, &journal));
    }
    // Depends on the move alone, not on the answer about saving: a move writes at once, so it
    // needs settling after a cancel too.
    if (layout.flags & EXTENT_CONFIG::kMoved) settle_edited_move(disks, move_journal_path(places));
    return 0;
}

int32_t menu_partitions(install::Session& session) {
    UserPort& user = session.user();
    if (dos::refuse_foreign_host(user)) return tv::kRefused;
    // Without a chosen disk the editor is skipped, and the menu closes just as it does after
    // editing.
    if (const auto disk = choose_disk(session.catalogues, session.disks, false))
        editPartitions(session, *disk, user);
    return tv::kCloseMenu;
}

}  // namespace partitions
