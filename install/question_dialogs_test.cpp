// The installation's and the removal's questions answered by their dialogs, the dialogs
// driven by keys in the toolkit's own event loop, without a terminal: what each hands
// back as the answer, and what the installation makes of it.
// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/places.h"
#include "controls/dialog_port.h"
#include "disk/records.h"
#include "install/install_state.h"
#include "install/track_choice.h"
#include "install/track_dialog.h"
#include "install/uninstall.h"
#include "install/uninstall_dialogs.h"
#include "tests/support/catalogue.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/toolkit_test.h"

namespace {

using finalcut::FKey;
using test_support::KeyDriver;

// The text interface's port with its dialogs driven by `keys`.
class KeyedScreen : public tv::DialogPort {
public:
    KeyedScreen(KeyDriver& keys, const config::Places& places) : keys_(keys), places_(places) {}
    Answer ask(const Question& q) override {
        Answer a;
        if (install::answer_track_question(catalogues(), q, &a, keys_.run()) ||
            install::answer_removal_question(catalogues(), q, &a, places_, keys_.run()))
            return a;
        return tv::DialogPort::ask(q);
    }

private:
    KeyDriver& keys_;
    const config::Places& places_;
};

class QuestionDialogs : public test_support::ToolkitTest {
protected:
    QuestionDialogs() {
        for (const char* key : {"SelTrack", "DefaultTrk", "Track", "OK", "Cancel", "Continue", "uninst_method",
                                "hd_track", "fdisk_mbr"})
            texts_.set(key, key);
    }
    test_support::TestCatalogues texts_;
    test_support::DesktopGuard desktop_{app};
    const config::Places places_;
};

struct Keys {
    std::vector<FKey> keys;
};

void load(KeyDriver& driver, const Keys& k) {
    for (FKey key : k.keys) driver.press(key);
}

// The track question: the item checked when OK ends the dialog is the answer (0 the
// default track, 1 track 0, 2 track 1), Enter being OK wherever the focus is; Esc and
// Cancel stop the installation, which has written nothing yet. The installation then
// puts Varek on the track the answer names, the disk's present track for the default.
TEST_F(QuestionDialogs, TrackQuestionByKeys) {
    struct Case {
        const char* name;
        Keys keys;
        bool given, cancelled;
        long number;
        int track;  // what the installation takes; -1 stopped
    } cases[] = {
        {"Enter keeps the default", {{FKey::Enter}}, true, false, 0, 1},
        {"track 0", {{FKey::Down, FKey::Enter}}, true, false, 1, 0},
        {"track 1", {{FKey::Down, FKey::Down, FKey::Enter}}, true, false, 2, 1},
        {"Up wraps to track 1", {{FKey::Up, FKey::Enter}}, true, false, 2, 1},
        {"Down wraps to the default", {{FKey::Down, FKey::Down, FKey::Down, FKey::Enter}}, true, false, 0, 1},
        {"Enter on track 1 unchecked: track 0", {{FKey::Down, FKey::Tab, FKey::Enter}}, true, false, 1, 0},
        {"Space checks track 1", {{FKey::Down, FKey::Tab, FKey::Space, FKey::Enter}}, true, false, 2, 1},
        {"Tab past track 1 to OK", {{FKey::Down, FKey::Tab, FKey::Tab, FKey::Enter}}, true, false, 1, 0},
        {"Esc after a choice", {{FKey::Down, FKey::Escape}}, false, true, -1, -1},
        {"Cancel", {{FKey::Down, FKey::Tab, FKey::Tab, FKey::Tab, FKey::Enter}}, false, true, -1, -1},
        {"Shift-Tab to Cancel", {{FKey::Down, FKey::Back_tab, FKey::Back_tab, FKey::Enter}}, false, true, -1, -1},
    };
    install::InstallState state{};
    auto loader = disk::load_record<disk::LoaderBlockRecord>(state.mbr + disk::kLoaderBlockOffset);
    loader.track = 1;  // Varek is on track 1 now: the default differs from track 0
    disk::store_record(state.mbr + disk::kLoaderBlockOffset, loader);
    texts_.settings.set(String("AskForTrack"), String("yes"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            KeyDriver keys;
            load(keys, c.keys);
            const Question q = Question::choice(install::kTrackQuestion, "", nullptr, 0);
            Answer a;
            ASSERT_TRUE(install::answer_track_question(texts_, q, &a, keys.run()));
            EXPECT_EQ(a.given, c.given);
            EXPECT_EQ(a.cancelled, c.cancelled);
            if (c.given) {
                EXPECT_EQ(a.number, c.number);
            }
            EXPECT_EQ(keys.left(), 0u) << "the dialog ended at the last key";
        }
        KeyDriver keys;
        load(keys, c.keys);
        KeyedScreen screen{keys, places_};
        int track = -1;
        const Result r = install::choose_install_track(state, 63, texts_, &screen, &track);
        EXPECT_EQ(keys.dialogs(), 1);
        if (c.track < 0) {
            EXPECT_TRUE(r.is_stopped());
            EXPECT_EQ(track, -1) << "nothing chosen";
        } else {
            EXPECT_TRUE(r.ok());
            EXPECT_EQ(track, c.track);
        }
    }
}

// The removal's method: the method checked when Continue ends the dialog; Esc leaves the
// disk as it is.
TEST_F(QuestionDialogs, RemovalMethodByKeys) {
    struct Case {
        const char* name;
        Keys keys;
        bool given;
        long method;
    } cases[] = {
        {"Enter: the track file", {{FKey::Enter}}, true, install::kMethodTrackFile},
        {"the standard MBR", {{FKey::Down, FKey::Enter}}, true, install::kMethodStandardMbr},
        {"Up wraps", {{FKey::Up, FKey::Enter}}, true, install::kMethodStandardMbr},
        {"Tab to Continue", {{FKey::Down, FKey::Tab, FKey::Enter}}, true, install::kMethodStandardMbr},
        {"Esc", {{FKey::Down, FKey::Escape}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDriver keys;
        load(keys, c.keys);
        const Question q = Question::choice(install::kMethodQuestion, "", nullptr, 0);
        Answer a;
        ASSERT_TRUE(install::answer_removal_question(texts_, q, &a, places_, keys.run()));
        EXPECT_EQ(a.given, c.given);
        EXPECT_EQ(a.cancelled, !c.given);
        EXPECT_EQ(a.number, c.method);
        EXPECT_EQ(keys.left(), 0u);
    }
}

// Questions that are not theirs, and a screen without a desktop, are left to the port.
TEST_F(QuestionDialogs, OtherQuestionsAreNotTheirs) {
    KeyDriver keys{FKey::Enter};
    Question q;
    q.key = "Format.dlg";
    Answer a;
    EXPECT_FALSE(install::answer_track_question(texts_, q, &a, keys.run()));
    EXPECT_FALSE(install::answer_removal_question(texts_, q, &a, places_, keys.run()));
    q.key = nullptr;
    EXPECT_FALSE(install::answer_track_question(texts_, q, &a, keys.run()));
    EXPECT_FALSE(install::answer_removal_question(texts_, q, &a, places_, keys.run()));
    tv::set_desktop(nullptr);
    q.key = install::kTrackQuestion;
    EXPECT_FALSE(install::answer_track_question(texts_, q, &a, keys.run()));
    q.key = install::kMethodQuestion;
    EXPECT_FALSE(install::answer_removal_question(texts_, q, &a, places_, keys.run()));
    tv::set_desktop(desktop_.get());
    EXPECT_EQ(keys.dialogs(), 0);
}

}  // namespace
