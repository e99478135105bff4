// The properties and creation dialogs, and the type question before marking out.
#include <stdio.h>

#include "config/catalog.h"
#include "controls/screen_text.h"
#include "controls/radio_column.h"
#include "partitions/create.h"
#include "partitions/editor.h"

using namespace finalcut;

namespace partitions {

namespace {

FString screen_text(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_screen(message_text(texts, key).text())};
}
FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}

void label(const config::Catalogues& texts, FWidget* owner, const tv::TRect& r, const char* key) {
    auto* l = new FLabel{screen_text(texts, key), owner};
    tv::placeControl(l, r);
}
void value(FWidget* owner, const tv::TRect& r, long v) {
    char text[24];
    snprintf(text, sizeof text, "%ld", v);
    new TColoredText(owner, r, String(text), 0x7E);
}

}  // namespace

int32_t showProperties(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user, const PtnRun&) {
    if (!tv::desktop()) return 0;
    const config::Catalogues& texts = user.catalogues();
    const PlaceInfo info = describe_place(user.catalogues(), layout, cylinder, extent);
    tv::TvFrameDialog d{screen_text(texts, "Prop.dlg"), tv::desktop()};
    tv::placeWindow(&d, tv::TRect{0, 0, 48, 16});
    d.centre();
    new TColoredText(&d, tv::TRect{2, 2, 46, 3}, String(info.description), 0x7E);
    label(texts, &d, tv::TRect{3, 4, 20, 5}, "Prop.lba");
    value(&d, tv::TRect{20, 4, 30, 6}, long(info.first));
    label(texts, &d, tv::TRect{3, 5, 20, 6}, "Prop.size");
    value(&d, tv::TRect{20, 5, 30, 6}, long(info.last) - long(info.first) + 1);
    label(texts, &d, tv::TRect{3, 7, 14, 8}, "Prop.begin");
    label(texts, &d, tv::TRect{29, 7, 40, 8}, "Prop.end");
    const char* rows[3] = {"Prop.cyl", "Prop.head", "Prop.sect"};
    const uint32_t begin[3] = {info.begin.cylinder, info.begin.head, info.begin.sector};
    const uint32_t end[3] = {info.end.cylinder, info.end.head, info.end.sector};
    for (int i = 0; i < 3; ++i) {
        label(texts, &d, tv::TRect{5, 8 + i, 14, 9 + i}, rows[i]);
        value(&d, tv::TRect{15, 8 + i, 20, 9 + i}, long(begin[i]));
        label(texts, &d, tv::TRect{31, 8 + i, 40, 9 + i}, rows[i]);
        value(&d, tv::TRect{41, 8 + i, 46, 9 + i}, long(end[i]));
    }
    FButton* ok = d.addButton(tv::TRect{14, 13, 34, 15}, caption(texts, "OK"), tv::cmOK, true);
    ok->setFocus();
    exec_view(&d);
    return 0;
}

int32_t createPartition(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user,
                        const PtnRun&) {
    if (!tv::desktop()) return 0;
    ShortTypeList types;
    const config::Catalogues& texts = user.catalogues();
    if (!loadShortTypeList(texts.fsc, &types) || types.count == 0) {
        // Without a type nothing could be created that the user chose.
        tell(user, mfWarning | mfOKButton, message_text(texts, "Prtn.notypes").text());
        return 0;
    }
    EXTENT* extended = extent && extent->isExtended() ? extent : nullptr;
    tv::TvFrameDialog d{screen_text(texts, extended ? "PrtnSUB.dlg" : "PrtnFSC.dlg"), tv::desktop()};
    tv::placeWindow(&d, tv::TRect{10, 2, 47, 15});
    d.centre();
    auto* combo = new TComboBox(&d, tv::TRect{3, 3, 34, 4}, types.names, 0);
    combo->setDropHeight(7);
    auto* use = new FLabel{caption(texts, "PrtnFSC.use"), &d};
    tv::placeControl(use, tv::TRect{3, 2, 34, 3});
    use->setAccelWidget(combo);
    auto* size = new FLineEdit{FString{"100%"}, &d};
    tv::placeControl(size, tv::TRect{3, 6, 34, 7});
    size->setMaxLength(10);
    size->unsetShadow();
    auto* sizeLabel = new FLabel{caption(texts, "Prtn.create.siz"), &d};
    tv::placeControl(sizeLabel, tv::TRect{3, 5, 17, 6});
    sizeLabel->setAccelWidget(size);
    tv::RadioColumn position;
    position.build(&d, tv::TRect{3, 9, 19, 11},
                   {tv::to_screen(message_text(texts, "Prtn.create.top").text()),
                    tv::to_screen(message_text(texts, "Prtn.create.bot").text())});
    position.select(0);
    label(texts, &d, tv::TRect{3, 8, 16, 9}, "Prtn.create.pos");
    d.addButton(tv::TRect{21, 8, 35, 10}, caption(texts, "OK"), tv::cmOK, true);
    d.addButton(tv::TRect{21, 10, 35, 12}, caption(texts, "Cancel"), tv::cmCancel);
    combo->setFocus();
    if (exec_view(&d) != tv::cmOK) return 0;
    const int32_t chosen = combo->value();
    if (chosen < 0 || chosen >= types.count) return 0;
    const std::string text = size->getText().toString();
    const Result result = create_partition(layout, cylinder, extended, text.c_str(),
                                           position.selected() == 1 ? kPlaceBottom : kPlaceTop, types.codes[chosen]);
    layout.flags |= EXTENT_CONFIG::kRedraw;
    return tell_failure(user, result, mfWarning).ok() ? 0 : -1;
}

int32_t ask_new_unit_type(const config::Catalogues& texts) {
    if (!tv::desktop()) return -1;
    PartitionFSC codes;
    tv::TvFrameDialog d{screen_text(texts, "PrtnFSC.dlg"), tv::desktop()};
    tv::placeWindow(&d, tv::TRect{0, 0, 40, 8});
    d.centre();
    auto* combo = new TComboBox(&d, tv::TRect{3, 3, 35, 4}, &codes, 0x0B);
    combo->setDropHeight(3);
    auto* use = new FLabel{caption(texts, "PrtnFSC.use"), &d};
    tv::placeControl(use, tv::TRect{3, 2, 35, 3});
    use->setAccelWidget(combo);
    d.addButton(tv::TRect{4, 5, 18, 7}, caption(texts, "OK"), tv::cmOK, true);
    d.addButton(tv::TRect{22, 5, 36, 7}, caption(texts, "Cancel"), tv::cmCancel);
    combo->setFocus();
    if (exec_view(&d) != tv::cmOK) return -1;
    const int32_t v = combo->value();
    return v >= 0 && v < 256 ? v : -1;
}

}  // namespace partitions
