#include "install/version_dialog.h"

#include <stdio.h>

#include <algorithm>

#include "config/catalog.h"
#include "controls/screen_text.h"

using namespace finalcut;

namespace install {

namespace {


std::string language_key(int n) {
    char key[16];
    snprintf(key, sizeof key, "Language%d", n);
    return key;
}

}  // namespace

VariantChoice variant_choice(const config::Catalogues& catalogues) {
    VariantChoice c;
    const std::string current = catalogues.setting("VarekLanguage");
    for (int n = 0; n < kLanguageKeys; ++n) {
        const std::string key = language_key(n);
        const Envar* e = catalogues.settings.find(String(key.c_str()));
        if (!e) continue;
        const std::string code(e->value.text(), size_t(e->value.length()));
        // The lowest key naming the current language wins, as when counting down from 4.
        if (code == current && std::find(c.codes.begin(), c.codes.end(), code) == c.codes.end())
            c.language = int(c.keys.size());
        c.keys.push_back(n);
        c.codes.push_back(code);
    }
    c.edition = catalogues.setting("Modification") == "lite" ? 1 : 0;
    return c;
}

void apply_variant(config::Catalogues& catalogues, const VariantChoice& choice, int item, int edition) {
    if (item >= 0 && item < int(choice.codes.size()))
        catalogues.settings.set(String("VarekLanguage"), String(choice.codes[size_t(item)].c_str()));
    catalogues.settings.set(String("Modification"), String(edition == 1 ? "lite" : "prof"));
}

TVariantDialog::TVariantDialog(FWidget* owner, const config::Catalogues& texts, const VariantChoice& choice)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(texts, "VariantDlg").text())}, owner} {
    tv::placeWindow(this, tv::TRect{0, 0, 44, 11});
    centre();
    const int n = int(choice.codes.size());
    std::vector<std::wstring> names;
    for (const std::string& code : choice.codes) names.push_back(tv::to_screen(message_text(texts, code.c_str()).text()));
    languages_.build(this, tv::TRect{3, 3, 21, 3 + n}, names);
    languages_.select(choice.language);
    editions_.build(this, tv::TRect{24, 3, 41, 5},
                    {tv::to_screen(message_text(texts, "Modif.prof").text()),
                     tv::to_screen(message_text(texts, "Modif.lite").text())});
    editions_.select(choice.edition);
    // Labels after their controls: a label outliving its control would crash the toolkit.
    auto* lang = new FLabel{FString{tv::to_caption(message_text(texts, "LangVarek").text())}, this};
    tv::placeControl(lang, tv::TRect{4, 2, 21, 3});
    if (!languages_.buttons().empty()) lang->setAccelWidget(languages_.buttons().front());
    auto* modif = new FLabel{FString{tv::to_caption(message_text(texts, "Modif").text())}, this};
    tv::placeControl(modif, tv::TRect{25, 2, 41, 3});
    modif->setAccelWidget(editions_.buttons().front());
    addButton(tv::TRect{23, 6, 42, 8}, FString{tv::to_caption(message_text(texts, "OK").text())}, tv::cmOK, true);
    addButton(tv::TRect{23, 8, 42, 10}, FString{tv::to_caption(message_text(texts, "Cancel").text())},
              tv::cmCancel);
    const auto& first = languages_.buttons().empty() ? editions_.buttons() : languages_.buttons();
    first.front()->setFocus();
}

void version_command(config::Catalogues& catalogues) {
    if (!tv::desktop()) return;
    const VariantChoice choice = variant_choice(catalogues);
    TVariantDialog dialog{tv::desktop(), catalogues, choice};
    if (exec_view(&dialog) == tv::cmOK)
        apply_variant(catalogues, choice, dialog.languages().selected(), dialog.editions().selected());
}

}  // namespace install
