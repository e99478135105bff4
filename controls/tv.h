#pragma once
// The windowing layer every screen of setup is built on: one application object for the
// whole process, dialogs in the classic look (double frame, title in the frame, result
// commands, default button), modal execution and the conversions from (left, top, right,
// bottom) rectangles and colour attribute bytes to the toolkit's terms.
#include <final/final.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace tv {

using namespace finalcut;

// Views are placed by (left, top, right, bottom), 0-based, right and bottom exclusive,
// in the owner's coordinates with the frame included.
struct TRect {
    int ax, ay, bx, by;
    int width() const { return bx - ax; }
    int height() const { return by - ay; }
};

// Attribute byte: background in the high nibble, foreground in the low one.
inline FColorPair attr(uInt8 a) { return FColorPair{FColor(a & 0x0F), FColor((a >> 4) & 0x0F)}; }

inline wchar_t cp437(unsigned char c) { return finalcut::cp437_to_unicode(c); }

inline FSize tvSize(const TRect& r) {
    return FSize(std::size_t(std::max(0, r.bx - r.ax)), std::size_t(std::max(0, r.by - r.ay)));
}
// A window on the desktop (the whole screen here: the header is row 0).
void placeWindow(FWidget* w, const TRect& r);
// A control inside a dialog, independent of the dialog's padding.
void placeControl(FWidget* w, const TRect& r);
// Classic buttons include their shadow column and row; the toolkit draws it outside.
void placeButton(FWidget* b, const TRect& r);

// Commands of the framework that dialogs end with.
enum : int { cmQuit = 1, cmClose = 4, cmOK = 10, cmCancel = 11, cmYes = 12, cmNo = 13 };

// The one application object of the process (a second one cannot re-initialise the
// terminal). Each run of the user interface hangs its own widget tree below it.
class TvApp : public FApplication {
public:
    TvApp(const int& argc, char* argv[]);
    // Commands posted for later, handed to onCommand once no modal dialog runs.
    void postCommand(int cmd) { posted_.push_back(cmd); }
    void dropCommands() { posted_.clear(); }
    std::function<void(int)> onCommand;
    std::function<void()> idle;
    // After the terminal changed its size and the toolkit resized its areas.
    std::function<void()> resized;
    // The signal (SIGTERM, SIGHUP, SIGINT; SIGHUP also for a terminal that went away)
    // that ended the run, or 0.
    int stopSignal() const { return stopSignal_; }

protected:
    void processExternalUserEvent() override;
    void onResize(FResizeEvent* ev) override;

private:
    void waitForInput();
    void takeInput();
    void keyDone();
    bool handOnHeldKey();
    void stopAll(int sig);
    std::deque<int> posted_;
    // Keys read together with an earlier one, waiting for turns of their own.
    std::deque<FKey> heldKeys_;
    int stopSignal_ = 0;
    std::chrono::steady_clock::time_point lastActivity_{};
};

// The application object, or nullptr before the first run of the user interface.
TvApp* application();
void set_application(TvApp* app);
// The root of the current run's widget tree (owner of every window), or nullptr while no
// user interface runs.
FWidget* desktop();
void set_desktop(FWidget* root);
// The area between the header and the footer, in screen coordinates.
TRect desktop_rect();

// A dialog that ends with a command, like the classic framework's dialogs.
class TvDialog : public FDialog {
public:
    TvDialog(const FString& title, FWidget* parent);
    ~TvDialog() override;

    // Runs the dialog modally; returns the command that ended it (11 for Esc).
    int execute();
    void endModal(int code);

    // A button that ends the dialog with `cmd`; `r` in the dialog's coordinates.
    FButton* addButton(const TRect& r, const FString& text, int cmd, bool isDefault = false);
    void setDefaultButton(FButton* b) { defaultButton_ = b; }
    // Centred on the desktop (between header and footer).
    void centre();
    // The frame cannot move or close it.
    void lockFrame(bool on = true);
    void setPos(const FPoint& p, bool adjust = true) override;

protected:
    void onKeyDown(FKeyEvent* ev) override;
    void onKeyPress(FKeyEvent* ev) override;
    void onMouseDown(FMouseEvent* ev) override;
    void onMouseDoubleClick(FMouseEvent* ev) override;

    int result_{cmCancel};
    FWidget* focusBefore_{nullptr};  // gets the focus back after execute()
    FButton* defaultButton_{nullptr};
    bool locked_{false};
};

// Double frame with the title in it while active, single frame while not; the interior
// starts right below the frame line, as in the classic layouts.
class TvFrameDialog : public TvDialog {
public:
    TvFrameDialog(const FString& title, FWidget* parent);

protected:
    void draw() override;
    void drawBorder() override { drawFrame(); }
    void onWindowActive(FEvent* e) override;
    void onWindowInactive(FEvent* e) override;
    void drawFrame();
};

// Puts a window in front and gives its first control the focus.
void openWindow(FDialog* w);
// The next (dir +1) or previous (-1) shown window of the desktop becomes the active one.
void selectNextWindow(int dir);

// Ends the innermost event loop with a code for the caller of runLoop.
void endLoop(int code);
int loopCode();
void setLoopCode(int code);

}  // namespace tv

// Runs a view modally inside the application and returns the command that ended it;
// 11 when no application runs.
int exec_view(tv::TvDialog* view);
