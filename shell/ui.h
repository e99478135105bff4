#pragma once
// The text user interface as the start-up sees it; free of the toolkit's headers.

#include <memory>

namespace install {
class Session;
}
namespace tv {
class TvApp;
}

namespace shell {

// Posts a command to the application; it is handled once no modal dialog runs.
void post_command(int command);

// Ends the current run and asks the main sequence for another one (language change).
void request_restart(install::Session& session);

// The text user interface of one process: the toolkit's application object, made at the
// first run and kept until the object goes, which gives the terminal back.
class UserInterface {
public:
    UserInterface();
    ~UserInterface();
    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;

    // One run (a step of the main sequence): build the application and its main menu,
    // post the start-up command, run the event loop, destroy everything.
    void run(install::Session& session);

private:
    std::unique_ptr<tv::TvApp> app_;
    bool restartTestPending_ = false;  // test aid: one rebuild as after a language change
    // The words the toolkit is started with (it keeps them). The font and title queries
    // wait 150 ms each where the terminal keeps silent (tmux, screen), and the program has
    // no use for their answers.
    char name_[6] = "setup";
    char noColourChange_[18] = "--no-color-change";
    char noDataRequest_[27] = "--no-terminal-data-request";
    char* argv_[4] = {name_, noColourChange_, noDataRequest_, nullptr};
    int argc_ = 3;
};

}  // namespace shell
