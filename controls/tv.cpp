#include "controls/tv.h"

#include <algorithm>
#include <chrono>
#include <queue>

#include "platform/hostio.h"

namespace tv {

namespace {
TvApp* theApp = nullptr;
FWidget* theDesktop = nullptr;
int theLoopCode = 0;
}  // namespace

// The toolkit counts positions from 1, so the rectangle's corner (0, 1) becomes the point (1, 2).
void placeWindow(FWidget* w, const TRect& r) { w->setGeometry(FPoint{r.ax + 1, r.ay + 1}, tvSize(r)); }

void placeControl(FWidget* w, const TRect& r) {
    // The toolkit adds the parent's padding to a child's position, so it is taken off first: with
    // a top padding of 1, ay = 3 is passed as 3 + 1 - 1 = 3.
    const FWidget* p = w->getParentWidget();
    if (!p || w->isPaddingIgnored())
        w->setGeometry(FPoint{r.ax + 1, r.ay + 1}, tvSize(r));
    else
        w->setGeometry(FPoint{r.ax + 1 - p->getLeftPadding(), r.ay + 1 - p->getTopPadding()},
                       tvSize(r));
}

void placeButton(FWidget* b, const TRect& r) {
    // The shadow column always comes off, the shadow row only when a row remains: a height of 2
    // becomes 1, and a height of 1 stays.
    placeControl(b, TRect{r.ax, r.ay, r.bx - 1, r.by > r.ay + 1 ? r.by - 1 : r.by});
}

namespace {
// The keyboard's queue of parsed keys is private to it. An explicit instantiation is the one
// place where the language lets a private member be named, so the queue is reached that way.
struct KeyQueueTag {
    using type = std::queue<FKey> FKeyboard::*;
    friend type key_queue_member(KeyQueueTag);
};
template <typename Tag, typename Tag::type Member>
struct ExposedMember {
    friend typename Tag::type key_queue_member(Tag) { return Member; }
};
template struct ExposedMember<KeyQueueTag, &FKeyboard::fkey_queue>;

std::queue<FKey>& key_queue() { return FKeyboard::getInstance().*key_queue_member(KeyQueueTag{}); }

// Idle, the program looks up this often (a resize that came between two waits).
constexpr int kIdleWaitMs = 1000;
// While a key sequence or a timer is pending, the toolkit needs its turns this often.
constexpr int kBusyWaitMs = 10;
constexpr auto kSettleTime = std::chrono::milliseconds(300);
}  // namespace

TvApp::TvApp(const int& argc, char* argv[]) : FApplication{argc, argv} {
    // The toolkit's own wait sleeps in a select that no longer watches the keyboard, so a
    // key would wait out the whole sleep; the wait is ours (waitForInput) instead. Without
    // "non-blocking support" the keyboard's look at the terminal uses that blocking time
    // alone, where it would otherwise block 5 ms on every turn for a while after each key.
    FKeyboard::setReadBlockingTime(0);
    FKeyboard::setNonBlockingInputSupport(false);
    // The toolkit hands every key of one read to the control that had the focus when the
    // read began: "Down Down Enter" typed ahead would open the first button's entry. Each
    // key gets a turn of its own instead, as if it had been typed alone; the end of a key
    // is the one place between the keys of a read where the program has a say.
    FKeyboard::getInstance().setReleaseCommand(FKeyboardCommand{[this] { keyDone(); }});
}

void TvApp::keyDone() {
    // What the toolkit does when a key is done...
    FKeyEvent up{Event::KeyUp, FKeyboard::getInstance().getKey()};
    FApplication::sendEvent(FApplication::getKeyboardWidget(), &up);
    // ...and the keys read with it wait: they are older than any read later.
    auto& queue = key_queue();
    for (; !queue.empty(); queue.pop()) heldKeys_.push_back(queue.front());
}

// One held key goes back into the keyboard's queue, which makes the toolkit's next turn
// find the focus again and hand that key on. True while keys are due.
bool TvApp::handOnHeldKey() {
    if (heldKeys_.empty()) return false;
    auto& queue = key_queue();
    if (queue.empty()) {
        queue.push(heldKeys_.front());
        heldKeys_.pop_front();
    }
    return true;
}

void TvApp::processExternalUserEvent() {
    bool worked = false;
    if (!posted_.empty() && getModalDialogCounter() == 0) {
        const int cmd = posted_.front();
        posted_.pop_front();
        if (onCommand) onCommand(cmd);
        worked = true;
        lastActivity_ = std::chrono::steady_clock::now();
    }
    // After the command a key posted (a window it opens takes the next key).
    if (handOnHeldKey()) {
        worked = true;
        lastActivity_ = std::chrono::steady_clock::now();
    }
    if (idle) {  // an operation runs at its own pace and ends before a signal is acted on
        idle();
        return;
    }
    if (stopSignal_ != 0 || hostio::interrupt_signal() != 0) {
        stopAll(stopSignal_ != 0 ? stopSignal_ : hostio::interrupt_signal());
        return;
    }
    if (!worked) waitForInput();
}

void TvApp::waitForInput() {
    // The toolkit paces its flushes (at least 16 ms apart, more after a run of them) and
    // keeps what it drew back until the next turn that is late enough; nothing is held
    // while the program sleeps.
    forceTerminalUpdate();
    int waitMs = kIdleWaitMs;
    auto& keyboard = FKeyboard::getInstance();
    if (keyboard.hasUnprocessedInput() || keyboard.hasDataInQueue() || keyboard.hasPendingInput())
        waitMs = kBusyWaitMs;
    else if (const auto* timers = getTimerList(); timers && !timers->empty())
        waitMs = kBusyWaitMs;
    // Drawing the terminal did not take yet (a resize in progress); and for a moment after a
    // key or a resize, whose redraw can take the toolkit more than one turn, short waits.
    if (FVTerm::hasPendingTerminalUpdates() ||
        std::chrono::steady_clock::now() - lastActivity_ < kSettleTime)
        waitMs = std::min(waitMs, kBusyWaitMs);
    const auto start = std::chrono::steady_clock::now();
    const int got = hostio::wait_for_input(0, waitMs);
    const auto now = std::chrono::steady_clock::now();
    if (got < 0) {
        stopAll(hostio::interrupt_signal());
        return;
    }
    if (got > 0) {
        lastActivity_ = now;
        takeInput();
    } else if (now - start < std::chrono::milliseconds(waitMs - 1)) {
        lastActivity_ = now;  // a signal (a resize) ended the wait: the toolkit's turns see to it
    }
}

void TvApp::takeInput() {
    // The toolkit reads the terminal only on turns at least 5 ms after its last one; a key
    // that came sooner would wait for that. What is read here is in the toolkit's queue,
    // which makes the very next turn hand it on. A sequence begun before (an Esc waiting for
    // its timeout) and the console mouse, which the toolkit reads together with the keys,
    // are left to the toolkit.
    auto& keyboard = FKeyboard::getInstance();
    if (keyboard.hasUnprocessedInput() || keyboard.hasDataInQueue()) return;
    if (FMouseControl::getInstance().isGpmMouseEnabled()) return;
    if (keyboard.isKeyPressed(0) || keyboard.hasPendingInput()) keyboard.fetchKeyCode();
}

// Every loop, the innermost first, ends with its dialog cancelled; the caller of exec
// reads stopSignal().
void TvApp::stopAll(int sig) {
    stopSignal_ = sig;
    FApplication::exit(128 + sig);
}

void TvApp::onResize(FResizeEvent* ev) {
    FApplication::onResize(ev);
    lastActivity_ = std::chrono::steady_clock::now();
    if (resized) resized();
}

TvApp* application() { return theApp; }
void set_application(TvApp* app) { theApp = app; }
FWidget* desktop() { return theDesktop; }
void set_desktop(FWidget* root) { theDesktop = root; }

TRect desktop_rect() {
    // Stands in for the screen size while no desktop is set.
    int w = 80, h = 25;
    if (theDesktop) {
        w = int(theDesktop->getDesktopWidth());
        h = int(theDesktop->getDesktopHeight());
    }
    // Row 0 and the last row are left out: 25 rows give 1 to 23. The lower bound of 2 keeps the
    // area at least one row high.
    return TRect{0, 1, w, std::max(2, h - 1)};
}

void endLoop(int code) {
    theLoopCode = code;
    if (auto* app = FApplication::getApplicationObject()) app->exitLoop();
}
int loopCode() { return theLoopCode; }
void setLoopCode(int code) { theLoopCode = code; }

// ---- TvDialog ------------------------------------------------------------------------

TvDialog::TvDialog(const FString& title, FWidget* parent) : FDialog{parent} {
    setText(title);
    // Noted at construction, so execute() returns the focus to the widget that had it then. That
    // widget must still exist when execute() runs.
    focusBefore_ = getFocusWidget();
    if (focusBefore_ == this) focusBefore_ = nullptr;
}

TvDialog::~TvDialog() {
    // The toolkit's dialog destructor activates its idea of the previous window, or else
    // any inactive one, which can be a window buried below the one the user was in. Hand
    // the activation to the topmost remaining window ourselves and name it the previous
    // window, so that the toolkit leaves it be.
    FWindow* next = nullptr;
    // The window list is searched from its end, where the topmost window stands; hidden windows
    // and this one are passed over.
    if (isWindowActive()) {
        if (auto* list = getWindowList()) {
            for (auto it = list->rbegin(); it != list->rend() && !next; ++it) {
                auto* w = dynamic_cast<FDialog*>(*it);
                if (w && w != this && w->isShown() && !w->isWindowHidden()) next = w;
            }
        }
        if (next) {
            static_cast<FDialog*>(next)->activateDialog();
            if (FWidget* f = next->getWindowFocusWidget()) f->setFocus();
            else next->focusFirstChild();
            next->redraw();
        }
    } else {
        // Another window is already active, so it is only named as the previous one and nothing is
        // activated.
        next = dynamic_cast<FWindow*>(getActiveWindow());
        if (next == this) next = nullptr;
    }
    setPreviousWindow(next);
}

int TvDialog::execute() {
    // A dialog hidden without endModal() therefore counts as cancelled.
    result_ = cmCancel;
    // The focus goes back where it was once the dialog is done (the window behind keeps
    // its keys).
    FWidget* before = focusBefore_;
    FWindow* beforeWindow = before ? FWindow::getWindowWidget(before) : nullptr;
    setModal();
    // A focus the caller has already put on one of this dialog's controls is kept.
    if (auto* f = getFocusWidget(); !f || f == this || FWindow::getWindowWidget(f) != this)
        focusFirstChild();
    show();  // a nested loop until hide()
    unsetModal();
    if (beforeWindow && beforeWindow != this && beforeWindow->isShown()) {
        if (auto* d = dynamic_cast<FDialog*>(beforeWindow))
            d->activateDialog();
        else
            beforeWindow->activateWindow();
        if (before && before != this) before->setFocus();
        beforeWindow->redraw();
    }
    return result_;
}

void TvDialog::endModal(int code) {
    // hide() lets show() in execute() return, and execute() then hands back this value.
    result_ = code;
    hide();
}

FButton* TvDialog::addButton(const TRect& r, const FString& text, int cmd, bool isDefault) {
    auto* b = new FButton{FString{text}, this};
    placeButton(b, r);
    // The default button's Enter key emits the same "clicked", so both ways end the dialog with
    // cmd.
    b->addCallback("clicked", [this, cmd] { endModal(cmd); });
    if (isDefault) defaultButton_ = b;
    return b;
}

void TvDialog::centre() {
    const TRect d = desktop_rect();
    // Needs the final size. On an 80 by 25 screen a dialog of 40 by 11 gets x = 20 and y = 1 + (23
    // - 11) / 2 = 7, passed on as (21, 8).
    const int x = d.ax + std::max(0, (d.width() - int(getWidth())) / 2);
    const int y = d.ay + std::max(0, (d.height() - int(getHeight())) / 2);
    setPos(FPoint{x + 1, y + 1});
}

void TvDialog::lockFrame(bool on) {
    locked_ = on;
    setTitlebarButtonVisibility(!on);
}

void TvDialog::setPos(const FPoint& p, bool adjust) {
    // Windows stay between the header and the footer.
    const TRect d = desktop_rect();
    // The upper limit never drops below the lower one, as std::clamp requires; a window larger
    // than the area sticks to its top left corner.
    const int mx = std::max(d.ax + 1, d.bx - int(getWidth()) + 1);
    const int my = std::max(d.ay + 1, d.by - int(getHeight()) + 1);
    FDialog::setPos(FPoint{std::clamp(p.getX(), d.ax + 1, mx), std::clamp(p.getY(), d.ay + 1, my)},
                    adjust);
}

void TvDialog::onKeyDown(FKeyEvent* ev) {
    // Keys bubble up from popup windows too; only act for our own controls.
    if (FWindow::getWindowWidget(getFocusWidget()) != this) return;
    // With a button focused, Enter is left to that button instead of triggering the default one.
    if (isEnterKey(ev->key()) && defaultButton_ && defaultButton_->isEnabled() &&
        !dynamic_cast<FButton*>(getFocusWidget())) {
        ev->accept();
        defaultButton_->emitCallback("clicked");
    }
}

void TvDialog::onKeyPress(FKeyEvent* ev) {
    // Esc is used up here even when the dialog is not modal, so it never reaches the toolkit's own
    // key handling.
    if (isEscapeKey(ev->key())) {
        ev->accept();
        if (isModal()) endModal(cmCancel);
        return;
    }
    FDialog::onKeyPress(ev);
}

void TvDialog::onMouseDown(FMouseEvent* ev) {
    // Row 1 is the frame line with the title. A press there still activates a locked window but
    // goes no further.
    if (locked_ && ev->getY() == 1) {
        if (!isWindowActive()) activateDialog();
        return;
    }
    FDialog::onMouseDown(ev);
}

void TvDialog::onMouseDoubleClick(FMouseEvent* ev) {
    if (locked_ && ev->getY() == 1) return;
    FDialog::onMouseDoubleClick(ev);
}

// ---- TvFrameDialog -------------------------------------------------------------------

TvFrameDialog::TvFrameDialog(const FString& title, FWidget* parent) : TvDialog{title, parent} {
    lockFrame();
    setTopPadding(1);
}

// The area is cleared before the frame is drawn, or the frame would be wiped out.
void TvFrameDialog::draw() {
    setColor();
    clearArea();
    drawFrame();
    if (getFlags().shadow) drawDialogShadow();
}

// The line style depends on the active state, so the frame is redrawn when that changes.
void TvFrameDialog::onWindowActive(FEvent* e) {
    TvDialog::onWindowActive(e);
    drawFrame();
}

void TvFrameDialog::onWindowInactive(FEvent* e) {
    TvDialog::onWindowInactive(e);
    drawFrame();
}

void TvFrameDialog::drawFrame() {
    const int w = int(getWidth()), h = int(getHeight());
    // Below 2, w - 2 would turn into a huge unsigned length.
    if (w < 2 || h < 2) return;
    const bool a = isWindowActive();
    const wchar_t H = a ? L'\u2550' : L'\u2500', V = a ? L'\u2551' : L'\u2502';
    setColor();
    print() << FPoint{1, 1} << (a ? L'\u2554' : L'\u250C') << FString(std::size_t(w - 2), H)
            << (a ? L'\u2557' : L'\u2510');
    for (int y = 2; y < h; ++y) print() << FPoint{1, y} << V << FPoint{w, y} << V;
    print() << FPoint{1, h} << (a ? L'\u255A' : L'\u2514') << FString(std::size_t(w - 2), H)
            << (a ? L'\u255D' : L'\u2518');
    const FString t = getText().isEmpty() ? FString{} : " " + getText() + " ";
    // Measured in screen columns, since wide characters take two.
    const int tw = int(getColumnWidth(t));
    // A title that would fill the line between the corners is left out. In a width of 20, " Setup
    // " takes 7 columns and starts at 1 + 13 / 2 = 7.
    if (tw > 0 && tw < w - 2) print() << FPoint{1 + (w - tw) / 2, 1} << t;
}

// ---- windows -------------------------------------------------------------------------

void openWindow(FDialog* w) {
    w->show();
    w->activateDialog();
    if (auto* f = w->getFocusWidget(); !f || f == w) w->focusFirstChild();
    w->redraw();
}

namespace {
// The toolkit's dialog list is only open to classes derived from FWidget.
class DialogListAccess : public FWidget {
public:
    static FWidgetList* list() { return getDialogList(); }
};
}  // namespace

void selectNextWindow(int dir) {
    auto* list = DialogListAccess::list();
    if (!list || list->empty()) return;
    const int n = int(list->size());
    // If no window is active, counting starts from the first in the list.
    int cur = 0;
    for (int i = 0; i < n; ++i)
        if (static_cast<FWindow*>((*list)[std::size_t(i)])->isWindowActive()) cur = i;
    for (int k = 1; k <= n; ++k) {
        // Adding n keeps the index valid when going backwards: with n = 3 and cur = 0, dir -1
        // gives -1, then 2. The last step, k = n, comes back to the current window.
        auto* w = static_cast<FDialog*>((*list)[std::size_t(((cur + dir * k) % n + n) % n)]);
        if (w->isShown() && w->isEnabled()) {
            const bool raised = FWindow::raiseWindow(w);
            w->activateDialog();
            if (auto* f = w->getFocusWidget(); !f || f == w) w->focusFirstChild();
            if (raised) w->redraw();
            return;
        }
    }
}

}  // namespace tv

int exec_view(tv::TvDialog* view) {
    if (!view || !tv::application() || !tv::desktop()) return tv::cmCancel;
    return view->execute();
}
