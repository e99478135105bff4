#pragma once
// Test support for the text-interface code: the process's one application object, made
// for the first suite that needs it and never shown (no terminal is needed as long as
// nothing is drawn: its event loop runs without one), and optionally a desktop of the
// screen's size that owns the windows a case opens.
// Read as C++17: the toolkit's code includes it.
#include <gtest/gtest.h>

#include "controls/tv.h"

namespace test_support {

class ToolkitTest : public ::testing::Test {
protected:
    // One for the whole test program: once the first is gone the toolkit leaves a second
    // one unregistered (its quit flag stays set), and a loop run on it would crash. The
    // suites of one program share it; it lasts until the program ends.
    static void SetUpTestSuite() {
        static char name[] = "vs_test";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        if (!app) app = new tv::TvApp(argc, argv);
    }
    static inline tv::TvApp* app = nullptr;
};

// The desktop for one case: 80 x 25, gone with its windows after it.
class DesktopGuard {
public:
    explicit DesktopGuard(finalcut::FWidget* app) : desk_(new finalcut::FWidget{app}) {
        desk_->setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{80, 25});
        tv::set_desktop(desk_);
    }
    ~DesktopGuard() {
        tv::set_desktop(nullptr);
        delete desk_;
    }
    DesktopGuard(const DesktopGuard&) = delete;
    DesktopGuard& operator=(const DesktopGuard&) = delete;
    finalcut::FWidget* get() const { return desk_; }

private:
    finalcut::FWidget* desk_;
};

}  // namespace test_support
