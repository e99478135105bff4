// The installation's dialogs without a terminal: their answers, their layouts and the
// settings they read and write.
// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/catalog.h"
#include "config/message_box.h"
#include "install/font_selector.h"
#include "disk/records.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/toolkit_test.h"
#include "install/track_dialog.h"
#include "install/install_menu.h"
#include "install/uninstall_dialogs.h"
#include "install/version_dialog.h"
#include "controls/menu_action.h"
#include "disk/dos.h"
#include "platform/vpc.h"
#include "tests/support/machine.h"
#include "tests/support/scripted_port.h"

namespace tv {
// Needed by EXPECT_EQ on rectangles. It stands in namespace tv because gtest's templates find it
// there through the argument's type.
bool operator==(const TRect& a, const TRect& b) {
    return a.ax == b.ax && a.ay == b.ay && a.bx == b.bx && a.by == b.by;
}
// Prints left, top, right, bottom, so a failed layout check shows coordinates and not the raw
// bytes gtest falls back to.
std::ostream& operator<<(std::ostream& o, const TRect& r) {
    return o << "(" << r.ax << "," << r.ay << "," << r.bx << "," << r.by << ")";
}
}  // namespace tv

namespace {

using finalcut::FDialog;
using finalcut::FWidget;

std::string str(const String& s) { return std::string(s.text(), size_t(s.length())); }
std::string value(const config::Catalogues& catalogues, const char* key) {
    const Envar* e = catalogues.settings.find(String(key));
    return e ? str(e->value) : "<missing>";
}

// A view's rectangle in its dialog's coordinates (frame included).
tv::TRect at(const FWidget* w, const FDialog* d) {
    // Both positions count from the same origin, so the difference is already 0-based. Right and
    // bottom are exclusive: {3, 2, 27, 3} is 24 columns wide and one row high.
    const int l = w->getTermX() - d->getTermX(), t = w->getTermY() - d->getTermY();
    return tv::TRect{l, t, l + int(w->getWidth()), t + int(w->getHeight())};
}
// The dialog's place on the screen, 0-based.
tv::TRect screen_rect(const FDialog* d) {
    // The toolkit counts terminal positions from 1, the expected rectangles from 0.
    const int l = d->getTermX() - 1, t = d->getTermY() - 1;
    return tv::TRect{l, t, l + int(d->getWidth()), t + int(d->getHeight())};
}
tv::TRect centred(int w, int h) {
    const tv::TRect d = tv::desktop_rect();
    // The division rounds down, so an odd remainder goes to the right or the bottom. In an area 23
    // rows high, a dialog of 9 rows and one of 8 both start 7 rows down.
    const int l = d.ax + (d.width() - w) / 2, t = d.ay + (d.height() - h) / 2;
    return tv::TRect{l, t, l + w, t + h};
}

std::vector<std::string> texts(const tv::RadioColumn& c) {
    std::vector<std::string> out;
    for (auto* b : c.buttons()) out.push_back(b->getText().toString());
    return out;
}

class UiTest : public test_support::ToolkitTest {
protected:
    void SetUp() override {
        const char* catalogue[][2] = {
            {"SelTrack", "Varek track"}, {"DefaultTrk", "Default track"}, {"Track", "Track"},
            {"OK", "OK"}, {"Cancel", "Cancel"}, {"Continue", "Continue"}, {"Change", "Change"},
            {"uninst_method", "Remove"}, {"hd_track", "From a file"}, {"fdisk_mbr", "Standard MBR"},
            {"Font.Setup", "Varek font"}, {"Font", "Font"}, {"FontDlg.Name", "Choose"},
            {"Fonts", "Fonts"}, {"DefaultFont", "(built-in)"}, {"VariantDlg", "Variant"},
            {"LangVarek", "Language"}, {"Modif", "Edition"}, {"Modif.prof", "Professional"},
            {"Modif.lite", "Lite"}, {"eng", "English"}, {"ger", "Deutsch"},
        };
        for (auto& kv : catalogue) catalogues_.messages.set(String(kv[0]), String(kv[1]));
    }
    test_support::MachineGuard machine_;
    test_support::TestCatalogues catalogues_;
    test_support::DesktopGuard desktop_{app};
    FWidget* root_ = desktop_.get();
};

TEST_F(UiTest, DialogAnswers) {
    // One command and item go to both result functions. With OK the track is the item less one, so
    // item 0 gives -1 for the default track, while the method is the item itself. Cancel gives
    // track -2, which keeps it distinct from the default.
    struct Case {
        int command, item, track, method;
    } cases[] = {
        {tv::cmOK, 0, -1, 0},       // default track kept; first method
        {tv::cmOK, 1, 0, 1},        // track 0; standard MBR
        {tv::cmOK, 2, 1, 2},        // track 1
        {tv::cmCancel, 2, -2, -1},  // Cancel and Esc
        {tv::cmClose, 1, -1, -1},   // closed another way
        {tv::cmYes, 0, -1, -1},
    };
    for (const Case& c : cases) {
        // The items stay below 10, so the last digit of the trace is the item and the rest is the
        // command.
        SCOPED_TRACE(c.command * 10 + c.item);
        EXPECT_EQ(install::track_dialog_result(c.command, c.item), c.track);
        EXPECT_EQ(install::method_dialog_result(c.command, c.item), c.method);
    }
}

TEST_F(UiTest, TrackAndMethodDialogLayouts) {
    {
        install::TSelTrackDialog d{root_, catalogues_};
        EXPECT_EQ(screen_rect(&d), centred(30, 9));
        EXPECT_EQ(texts(d.tracks()), (std::vector<std::string>{"Default track", "Track 0", "Track 1"}));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(at(d.tracks().buttons()[size_t(i)], &d), (tv::TRect{3, 2 + i, 27, 3 + i}));
        EXPECT_EQ(d.selected(), 0) << "the default track is preset";
        d.tracks().step(-1);  // Up wraps to the last item and checks it
        EXPECT_EQ(d.selected(), 2);
        d.tracks().step(1);
        EXPECT_EQ(d.selected(), 0);
    }
    {
        install::TUninstMethodDialog d{root_, catalogues_};
        EXPECT_EQ(screen_rect(&d), centred(60, 8));
        EXPECT_EQ(texts(d.methods()), (std::vector<std::string>{"From a file", "Standard MBR"}));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(at(d.methods().buttons()[size_t(i)], &d), (tv::TRect{3, 2 + i, 57, 3 + i}));
        EXPECT_EQ(d.selected(), 0);
    }
}

TEST_F(UiTest, TrackFileNamesThatDoNotFitAreNoChoice) {
    // Room for seven characters and the terminating zero. "hd0.bin" fills it exactly, while
    // "/a/hd0.bin" would need 11 bytes.
    char out[8] = "unset";
    EXPECT_FALSE(install::take_track_file("", out, sizeof out));
    EXPECT_FALSE(install::take_track_file("/a/hd0.bin", out, sizeof out));
    // A refused name leaves the caller's buffer as it was; nothing is cut to fit.
    EXPECT_STREQ(out, "unset");
    EXPECT_TRUE(install::take_track_file("hd0.bin", out, sizeof out));
    EXPECT_STREQ(out, "hd0.bin");
}

TEST_F(UiTest, FontNameInAndOut) {
    struct Case {
        const char* stored;  // nullptr: no key
        const char* shown;
    } cases[] = {
        {nullptr, "(built-in)"},
        {"", "(built-in)"},
        {"bold437.fnt", "bold437.fnt"},
        {"abcdefghijklmnopqrst.fnt", "abcdefghijklmnop"},  // 16 characters kept
    };
    for (const Case& c : cases) {
        catalogues_.settings.clear();
        if (c.stored) catalogues_.settings.set(String("Font.Varek"), String(c.stored));
        EXPECT_EQ(install::font_initial_text(catalogues_), c.shown) << (c.stored ? c.stored : "none");
    }
    const char* stores[][2] = {{"(built-in)", ""}, {"fixed437.fnt", "fixed437.fnt"}, {"(BUILT-IN)", "(BUILT-IN)"}};
    for (auto& s : stores) {
        install::font_store(catalogues_, s[0]);
        EXPECT_EQ(value(catalogues_, "Font.Varek"), s[1]) << s[0];
    }
}

TEST_F(UiTest, FontListHasTheDefaultAndTheFontFilesInByteOrder) {
    test_support::ScratchDir dir;
    // The extension matches in either case, but has to end the name: "c.fnt.bak" drops out. So
    // does "seventeen_chr.fnt", whose 17 characters are one more than a font name may keep.
    for (const char* f : {"b.fnt", "A.FNT", "readme.txt", "c.fnt.bak", "seventeen_chr.fnt", "hidden.Fnt"})
        std::ofstream(dir.file(f)) << "x";
    // Entries are chosen by name, so a directory with the extension is listed as well.
    ASSERT_EQ(mkdir(dir.file("sub.fnt").c_str(), 0755), 0);
    // The default's text is sorted in with the files and does not lead the list. Capitals come
    // first in byte order, hence "A.FNT" before "b.fnt".
    EXPECT_EQ(install::font_list("default", dir.path().c_str()),
              (std::vector<std::string>{"A.FNT", "b.fnt", "default", "hidden.Fnt", "sub.fnt"}));
    // A directory that does not exist is no error: the list then holds just the default.
    EXPECT_EQ(install::font_list("(built-in)", (dir.path() + "/none").c_str()),
              (std::vector<std::string>{"(built-in)"}));
}

TEST_F(UiTest, FontDialogLayouts) {
    install::TFontSelector s{root_, catalogues_, "bold437.fnt", ""};
    EXPECT_EQ(screen_rect(&s), (tv::TRect{20, 5, 60, 13}));
    EXPECT_EQ(at(s.input(), &s), (tv::TRect{3, 3, 20, 4}));
    EXPECT_FALSE(s.input()->acceptFocus()) << "the name changes only through Change";
    EXPECT_EQ(s.input()->getText().toString(), "bold437.fnt");
    EXPECT_EQ(s.text(), "bold437.fnt");
    s.setName("a-name-of-twenty-chars");
    EXPECT_EQ(s.text(), "a-name-of-twenty");

    install::TFontListDialog l{root_, catalogues_, {"(built-in)", "A.FNT", "b.fnt"}};
    EXPECT_EQ(screen_rect(&l), (tv::TRect{20, 2, 59, 15}));
    EXPECT_EQ(at(l.list(), &l), (tv::TRect{3, 3, 20, 11}));  // the list and its scroll bar
    EXPECT_EQ(l.list()->getCount(), 3u);
    EXPECT_EQ(l.selected(), "(built-in)");
    l.list()->setCurrentItem(3);
    EXPECT_EQ(l.selected(), "b.fnt");
}

TEST_F(UiTest, VariantChoiceEdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> ini;
        std::vector<std::string> codes;
        int preset, edition;
        int item, chosenEdition;  // what the user picks
        const char* language;     // "VarekLanguage" afterwards
        const char* modification;
    } cases[] = {
        {"second preset, first chosen",
         {{"Language0", "eng"}, {"Language1", "ger"}, {"VarekLanguage", "ger"}, {"Modification", "lite"}},
         {"eng", "ger"}, 1, 1, 0, 1, "eng", "lite"},
        {"edition differs only in case",
         {{"Language0", "eng"}, {"VarekLanguage", "eng"}, {"Modification", "LITE"}},
         {"eng"}, 0, 0, 0, 1, "eng", "lite"},
        {"language not listed", {{"Language0", "eng"}, {"Language1", "ger"}, {"VarekLanguage", "fra"}},
         {"eng", "ger"}, 0, 0, 1, 0, "ger", "prof"},
        {"the lowest matching key is preset",
         {{"Language0", "ger"}, {"Language2", "eng"}, {"Language4", "eng"}, {"VarekLanguage", "eng"}},
         {"ger", "eng", "eng"}, 1, 0, 2, 0, "eng", "prof"},
        // A gap in the numbering: the listed item stores its own key's value.
        {"only Language1", {{"Language1", "ger"}, {"VarekLanguage", "eng"}}, {"ger"}, 0, 0, 0, 0, "ger", "prof"},
        // Nothing to choose from: the language stays.
        {"no languages", {{"VarekLanguage", "eng"}, {"Modification", "prof"}}, {}, 0, 0, 0, 1, "eng", "lite"},
        {"Language5 is not looked at", {{"Language0", "eng"}, {"Language5", "ger"}}, {"eng"}, 0, 0, 0, 0,
         "eng", "prof"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catalogues_.settings.clear();
        for (auto& kv : c.ini) catalogues_.settings.set(String(kv.first), String(kv.second));
        const install::VariantChoice v = install::variant_choice(catalogues_);
        EXPECT_EQ(v.codes, c.codes);
        EXPECT_EQ(v.language, c.preset);
        EXPECT_EQ(v.edition, c.edition);
        install::apply_variant(catalogues_, v, c.item, c.chosenEdition);
        EXPECT_EQ(value(catalogues_, "VarekLanguage"), c.language);
        EXPECT_EQ(value(catalogues_, "Modification"), c.modification);
    }
}

TEST_F(UiTest, VariantDialogLayout) {
    for (int n : {0, 2, 5}) {
        SCOPED_TRACE(n);
        catalogues_.settings.clear();
        for (int i = 0; i < n; ++i)
            catalogues_.settings.set(String(("Language" + std::to_string(i)).c_str()), String(i % 2 ? "ger" : "eng"));
        catalogues_.settings.set(String("VarekLanguage"), String("ger"));
        catalogues_.settings.set(String("Modification"), String("lite"));
        install::TVariantDialog d{root_, catalogues_, install::variant_choice(catalogues_)};
        EXPECT_EQ(screen_rect(&d), centred(44, 11));
        ASSERT_EQ(int(d.languages().buttons().size()), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(at(d.languages().buttons()[size_t(i)], &d), (tv::TRect{3, 3 + i, 21, 4 + i}));
            EXPECT_EQ(d.languages().buttons()[size_t(i)]->getText().toString(), i % 2 ? "Deutsch" : "English");
        }
        EXPECT_EQ(d.languages().selected(), n ? 1 : -1);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(at(d.editions().buttons()[size_t(i)], &d), (tv::TRect{24, 3 + i, 41, 4 + i}));
        EXPECT_EQ(d.editions().selected(), 1);
    }
}

TEST_F(UiTest, InstallActionAsksTheAgreementBeforeTheDisk) {
    static int installs, asked;
    static bool answer;
    struct Case {
        const char* host;
        const char* showLicense;
        bool agree;
        int32_t result;
        int asked, installs;
    } cases[] = {
        {"dos", "yes", true, tv::kCloseMenu, 1, 1},
        {"dos", "yes", false, tv::kDeclined, 1, 0},
        {"dos", "Yes", false, tv::kCloseMenu, 0, 1},  // exact comparison
        {"dos", "no", false, tv::kCloseMenu, 0, 1},
        {"nt", "yes", true, tv::kRefused, 0, 0},  // the host check comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.showLicense);
        installs = asked = 0;
        answer = c.agree;
        vpc::reset();
        ASSERT_TRUE(vpc::set_host_profile(c.host));
        dos::detect_host();
        install::InstallSteps steps;
        steps.licence = [](install::Session&) {
            ++asked;
            return answer ? 0 : 1;
        };
        steps.install = [](install::Session&, const disk::DiskHandle&) { ++installs; };
        test_support::ScriptedPort user;
        disk::DiskTable disks;
        install::Session session(config::Places{}, user, disks);
        session.catalogues.settings.set(String("ShowLicense"), String(c.showLicense));
        EXPECT_EQ(install::run_install_steps(session, steps), c.result);
        EXPECT_EQ(user.shown.size(), c.result == tv::kRefused ? 1u : 0u);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(installs, c.installs);
    }
}

}  // namespace
