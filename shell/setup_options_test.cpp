// The languages the options dialog offers and what its OK stores.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "config/catalog.h"
#include "shell/setup_options.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/scratch.h"

namespace {

// Each test gets its own scratch directory to fill with catalogue files and its own tables, with
// the English messages loaded because the languages' labels are looked up there.
class SetupOptions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_EQ(catalogues_.messages.load(VS_SOURCE_DIR "/data/message.eng"), 0);
    }
    // The content is of no account: offered_languages goes by an entry's name and kind and does
    // not open it.
    void file(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x = y\n"; }
    // A key that is absent reads "<missing>", so that a check can tell it from one stored with an
    // empty value.
    std::string setting(const char* key) {
        const Envar* e = catalogues_.settings.find(String(key));
        return e ? e->value.text() : "<missing>";
    }
    test_support::ScratchDir scratch_{"vs_options"};
    // Initialized from scratch_, so it has to stay declared after it.
    const std::string dir_ = scratch_.path();
    test_support::TestCatalogues catalogues_;
};

TEST_F(SetupOptions, OffersTheCataloguesThatHaveATextAndNoDirectories) {
    file("message.eng");
    file("MESSAGE.GER");
    file("message.xyz");  // no catalogue text for "xyz"
    file("readme.txt");
    ASSERT_EQ(mkdir((dir_ + "/message.ita").c_str(), 0755), 0);
    // With a text in place, only the check for directories can keep "ita" out of the offer.
    catalogues_.messages.set(String("ita"), String("Italiano"));  // a text, but a directory
    catalogues_.settings.set(String("SetupLanguage"), String("ger"));
    const shell::LanguageOffer offer = shell::offered_languages(catalogues_, dir_.c_str());
    ASSERT_EQ(offer.codes.count(), 2);
    ASSERT_EQ(offer.labels.size(), 2u);
    // Directory order is the file system's: look each code up.
    int eng = -1, ger = -1;
    for (int i = 0; i < 2; ++i) {
        const std::string code = offer.codes.at(i).text();
        if (code == "eng") eng = i;
        if (code == "ger") ger = i;
    }
    ASSERT_GE(eng, 0);
    ASSERT_GE(ger, 0) << "the capital name's code in lower case";
    EXPECT_EQ(offer.labels[size_t(eng)], "English");
    EXPECT_EQ(offer.labels[size_t(ger)], catalogues_.messages.lookup(String("ger")).text());
    EXPECT_EQ(offer.current, ger);
    // For two languages the formula is 2 - ger - 1, so the position and its button always differ.
    EXPECT_EQ(shell::radio_of_position(2, offer.current), 1 - ger) << "shown in reverse order";
    catalogues_.settings.set(String("SetupLanguage"), String(""));
    EXPECT_EQ(shell::offered_languages(catalogues_, dir_.c_str()).current, eng) << "no setting: English";
}

TEST_F(SetupOptions, OkStoresTheSettingsAndOnlyANewThreeLetterCodeRebuilds) {
    // Position and button run against each other: "eng" is position 0 and radio 3, "ger" 1 and 2,
    // "de" 2 and 1, "engl" 3 and 0.
    shell::LanguageOffer offer;
    for (const char* c : {"eng", "ger", "de", "engl"}) offer.codes.add(String(c));
    offer.labels = {"English", "Deutsch", "two", "four"};
    struct Case {
        const char* name;
        int radio;  // counted from the top: the last code first
        bool restart;
        const char* language;
    } cases[] = {
        {"another language", 2, true, "ger"},
        {"the current one again", 3, false, "eng"},
        {"a code of two letters", 1, false, "eng"},
        {"a code of four letters", 0, false, "eng"},
        {"no button checked", -1, false, "eng"},
    };
    // An empty setting is English: choosing English changes nothing.
    catalogues_.settings.clear();
    catalogues_.settings.set(String("SetupLanguage"), String(""));
    // Radio 3 is "eng", which equals what the empty setting stands for, so SetupLanguage is not
    // written and stays empty instead of becoming "eng".
    EXPECT_FALSE(shell::apply_setup_options(catalogues_, offer, 3, false, false));
    EXPECT_EQ(setting("SetupLanguage"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catalogues_.settings.clear();
        catalogues_.settings.set(String("SetupLanguage"), String("eng"));
        // Asking for the track is tied to radio 2, so "yes" is expected in the first case and "no"
        // in the others; those also show that both switches are stored when no rebuild is called
        // for.
        EXPECT_EQ(shell::apply_setup_options(catalogues_, offer, c.radio, c.radio == 2, false), c.restart);
        EXPECT_EQ(setting("SetupLanguage"), c.language);
        EXPECT_EQ(setting("AskForTrack"), c.radio == 2 ? "yes" : "no");
        EXPECT_EQ(setting("ShowLicense"), "no");
    }
}

}  // namespace
