/*
 * Asks for the format choices in dialogs and starts the formatter with them. formatPartition
 * confirms, sends a question with the defaults through the user port, and turns the answer back
 * into parameters. On a desktop, answer_format_question serves that question by showing the main
 * dialog, whose button opens a second one for the finer settings. Choices travel between the two
 * sides as a list of numbers in a fixed order plus the label text, and the receiving side checks
 * their ranges again.
 */
#include "partitions/format_dialog.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/catalog.h"
#include "config/message_box.h"
#include "config/user_port.h"
#include "controls/dialog_port.h"
#include "controls/colored_text.h"
#include "controls/combo.h"
#include "controls/screen_text.h"
#include "controls/radio_column.h"
#include "partitions/ptypes.h"

using namespace finalcut;

namespace partitions {

namespace {


FString screen_text(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_screen(message_text(texts, key).text())};
}
FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}

// The label belongs to the owner widget, so the pointer need not be kept. With a control given,
// the caption's accelerator key leads to that control; a null control makes it plain text.
FLabel* label_for(const config::Catalogues& texts, FWidget* owner, const tv::TRect& r, const char* key, FWidget* control) {
    auto* l = new FLabel{caption(texts, key), owner};
    tv::placeControl(l, r);
    if (control) l->setAccelWidget(control);
    return l;
}

bool is_sign(char c) { return c == '-' || c == '+'; }

}  // namespace

// Decides on one typed character from the text before it is inserted. `s` is the length of the
// sign, so all positions count from behind it; in "-0x1F" the digits start at position 3.
bool number_editor_accepts(const std::string& text, int cursor, int selStart, char c) {
    const int s = !text.empty() && is_sign(text[0]) ? 1 : 0;
    const unsigned char u = static_cast<unsigned char>(c);
    // A sign goes only at the very front and only if none is there, unless a selection starting at
    // 0 is about to be replaced.
    if (is_sign(c)) return (cursor == 0 && s == 0) || selStart == 0;
    if (u < 0x20) return true;
    const bool hex = int(text.size()) > s + 1 && text[size_t(s)] == '0' && tolower(text[size_t(s) + 1]) == 'x';
    // Once the text has its 0x prefix, hex digits are taken only behind it, so that typing cannot
    // split the prefix.
    if (hex) return isxdigit(u) && cursor >= s + 2;
    if (isdigit(u)) return true;
    if (c == 'x' || c == 'X') {
        const bool taken = int(text.size()) > s + 1 && tolower(text[size_t(s) + 1]) == 'x';
        return cursor == s + 1 && !taken;
    }
    return false;
}

// Base 0 lets the prefix choose the base: "0x1F" is 31, "017" is 15 and "17" is 17. An empty text
// gives 0.
long number_editor_value(const std::string& text) { return strtol(text.c_str(), nullptr, 0); }

// `value` and the text start out equal; from then on onKeyPress keeps `value` in step with the
// text.
NumberEditor::NumberEditor(FWidget* owner, const tv::TRect& bounds, long lo, long hi, long v)
    : FLineEdit{owner}, minimum(lo), maximum(hi), value(v) {
    tv::placeControl(this, bounds);
    setMaxLength(12);
    unsetShadow();
    char text[24];
    snprintf(text, sizeof text, "%ld", v);
    setText(FString{text});
}

// The range test uses `value`, not the text. An emptied field has the value 0, so where 0 is out
// of range, as with 1-63, both messages appear one after the other.
bool NumberEditor::check() {
    const std::string text = getText().toString();
    bool ok = true;
    tv::DialogPort screen;
    if (text.empty()) {
        tell(screen, mfError | mfOKButton, "\x03Value must be entered!\n");
        ok = false;
    }
    if (value < minimum || value > maximum) {
        tell(screen, mfError | mfOKButton, "\x03" "Entered value (%s)\n\x03must be in range: [%ld, %ld]\n",
             text.c_str(), minimum, maximum);
        ok = false;
    }
    return ok;
}

void NumberEditor::onKeyPress(FKeyEvent* ev) {
    const FKey k = ev->key();
    // Keys that would leave the field first have to pass the check. Accepting the event on failure
    // ends its handling, so the focus stays here.
    if (k == FKey::Tab || k == FKey::Back_tab || isEnterKey(k)) {
        if (!check()) {
            ev->accept();
            return;
        }
        FLineEdit::onKeyPress(ev);
        return;
    }
    const auto code = uint32_t(k);
    if (code >= 0x20 && code < 0x7F) {
        const std::string text = getText().toString();
        const std::size_t at = getCursorPosition();
        // A cursor position of -1 stands for the end of the text.
        const int cursor = at == std::size_t(-1) ? int(text.size()) : int(at);
        // No selection is reported here, so a sign is accepted only at the front of an unsigned
        // text.
        if (!number_editor_accepts(text, cursor, -1, char(code))) {
            ev->accept();  // swallowed
            return;
        }
    }
    FLineEdit::onKeyPress(ev);
    // Read back after the base class has changed the text, so deletions count as well as typed
    // characters.
    value = number_editor_value(getText().toString());
}

// One MB is 2048 sectors, so a span of 204800 sectors shows as 100.0MB. A logical partition gets
// its letter from id % 100, where 3 gives G; a primary one shows the unit from id / 100.
std::string format_description(const config::Catalogues& texts, const EXTENT& e) {
    char text[128];
    const double mb = double(e.last - e.first) * (1.0 / 2048);
    if (e.isLogical())
        snprintf(text, sizeof text, "\x03%s %c: %6.1fMB, FSC=#%2.2X", message_text(texts, "Prop.logd").text(),
                 char('D' + e.id % 100), mb, unsigned(e.type) & 0xFF);
    else
        snprintf(text, sizeof text, "\x03%s %c: %6.1fMB, FSC=#%2.2X", message_text(texts, "Prop.prtn").text(),
                 unit_char(e.id / 100), mb, unsigned(e.type) & 0xFF);
    return text;
}

// The child widgets are created with the dialog as their owner, so their pointers are not deleted
// here. `params` belongs to the caller and must outlive the dialog.
TFormatParmDialog::TFormatParmDialog(FWidget* owner, const config::Catalogues& t, const char* description, bool isFat32,
                                     FORMAT_PARAMS* p)
    : tv::TvFrameDialog{screen_text(t, "Format.dlg"), owner}, texts(t), params(p) {
    fat32 = isFat32 ? 1 : 0;
    tv::placeWindow(this, tv::TRect{10, 4, 60, 16});
    new TStaticTextView(this, tv::TRect{3, 2, 46, 4}, tv::to_screen(description));
    labelLine = new FLineEdit{this};
    tv::placeControl(labelLine, tv::TRect{3, 5, 22, 6});
    labelLine->setMaxLength(36);
    labelLine->unsetShadow();
    label_for(texts, this, tv::TRect{3, 4, 22, 5}, "Format.lbl", labelLine);
    check = new FCheckBox{caption(texts, "Format.chk"), this};
    tv::placeControl(check, tv::TRect{24, 5, 46, 6});
    label_for(texts, this, tv::TRect{24, 4, 46, 5}, "Format.opt", check);
    auto* more = new FButton{caption(texts, "Format.add"), this};
    tv::placeButton(more, tv::TRect{2, 7, 23, 9});
    // The second dialog writes its choices into `params` as soon as it is confirmed, even if this
    // one is cancelled later. The caller must therefore ignore `params` after a cancel.
    more->addCallback("clicked", [this] { runParameters(); });
    addButton(tv::TRect{30, 7, 46, 9}, caption(texts, "Format.go!"), tv::cmOK);
    addButton(tv::TRect{30, 9, 46, 11}, caption(texts, "Cancel"), tv::cmCancel, true);
    labelLine->setFocus();
}

// The check box and the label reach `params` only on OK. The surface option is only ever switched
// on, so `params` should arrive with it clear.
int TFormatParmDialog::run() {
    const int command = runDialog(this);
    if (command == tv::cmOK) {
        if (check->isChecked()) params->options |= kFormatCheckSurface;
        snprintf(params->label, sizeof params->label, "%s", labelLine->getText().toString().c_str());
    }
    return command;
}

// Shows the current parameters and copies the controls back only on OK; Cancel leaves them as they
// were.
int TFormatParmDialog::runParameters() {
    tv::TvFrameDialog d{screen_text(texts, "Format.add"), tv::desktop()};
    tv::placeWindow(&d, tv::TRect{34, 5, 74, 22});
    StringSet sizes;
    for (const char* s : {"AUTO", "1K", "2K", "4K", "8K", "16K", "32K"}) sizes.add(String(s));
    // The list starts with AUTO, so its index is the cluster choice plus one: -1 selects AUTO and
    // 2 selects 4K. The copy back below subtracts the one again.
    auto* cluster = new TComboBox(&d, tv::TRect{3, 3, 37, 4}, sizes, params->clusterChoice + 1);
    cluster->setDropHeight(6);
    label_for(texts, &d, tv::TRect{3, 2, 37, 3}, "Format.parm.clsz", cluster);
    tv::RadioColumn fats;
    fats.build(&d, tv::TRect{3, 6, 37, 8},
               {tv::to_screen(message_text(texts, "Format.parm.fat1").text()),
                tv::to_screen(message_text(texts, "Format.parm.fat2").text())});
    fats.select(params->fatCount - 1);
    label_for(texts, &d, tv::TRect{3, 5, 37, 6}, "Format.parm.fats", nullptr);
    auto* reserved = new NumberEditor(&d, tv::TRect{33, 9, 37, 10}, 1, 63, params->reserved);
    label_for(texts, &d, tv::TRect{3, 9, 33, 10}, "Format.parm.res", reserved);
    StringSet roots;
    for (const char* k : {"Format.parm.rd0", "Format.parm.rd1", "Format.parm.rd2"}) roots.add(message_text(texts, k));
    auto* root = new TComboBox(&d, tv::TRect{3, 12, 37, 13}, roots, params->rootLocation);
    root->setDropHeight(3);
    // FAT16 has its root directory in a fixed place. The box is only disabled, so its unchanged
    // value is still copied back.
    if (!fat32) root->setDisable();
    label_for(texts, &d, tv::TRect{3, 11, 37, 12}, "Format.parm.rtlc", root);
    FButton* ok = new FButton{caption(texts, "OK"), &d};
    tv::placeButton(ok, tv::TRect{4, 14, 18, 16});
    // OK keeps the dialog open while the reserved sectors are missing or out of range.
    ok->addCallback("clicked", [&d, reserved] {
        if (reserved->check()) d.endModal(tv::cmOK);
        else reserved->setFocus();
    });
    d.setDefaultButton(ok);
    d.addButton(tv::TRect{22, 14, 36, 16}, caption(texts, "Cancel"), tv::cmCancel);
    cluster->setFocus();
    const int command = runDialog(&d);
    if (command == tv::cmOK) {
        params->fatCount = fats.selected() + 1;
        params->reserved = int32_t(reserved->value);
        params->clusterChoice = cluster->value() - 1;
        params->rootLocation = uint8_t(root->value());
    }
    return command;
}

// The question only points at the description and the defaults, so the caller must keep both alive
// until it has been answered.
Question format_question(const std::string& description, const long (&defaults)[kFormatFields]) {
    Question q;
    q.kind = Question::kText;
    q.key = kFormatQuestion;
    q.text = description.c_str();
    q.size = 37;  // the label: at most 36 characters
    q.fields = defaults;
    q.fieldCount = kFormatFields;
    return q;
}

// Checks every number before changing anything, so a refused answer leaves `params` as it was. An
// answer may be shorter than the full list, and missing fields keep their present values; a longer
// one is refused.
bool take_format_answer(const Answer& a, bool fat32, FORMAT_PARAMS* params) {
    struct Range {
        long lo, hi;
    };
    // The dialog's choices: a cluster of AUTO or 1K-32K, one or two FATs, 1-63 reserved
    // sectors, three root locations.
    const Range ranges[kFormatFields] = {{0, 1}, {-1, 5}, {1, 2}, {1, 63}, {0, 2}};
    if (a.fields.size() > size_t(kFormatFields)) return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i] < ranges[i].lo || a.fields[i] > ranges[i].hi) return false;
    const auto field = [&a](int i, long keep) { return size_t(i) < a.fields.size() ? a.fields[size_t(i)] : keep; };
    if (field(kFormatSurfaceCheck, 0)) params->options |= kFormatCheckSurface;
    params->clusterChoice = int32_t(field(kFormatCluster, params->clusterChoice));
    params->fatCount = int32_t(field(kFormatFatCount, params->fatCount));
    params->reserved = int32_t(field(kFormatReserved, params->reserved));
    // For FAT16 the root location is ignored even if the answer carries one.
    if (fat32) params->rootLocation = uint8_t(field(kFormatRoot, params->rootLocation));
    // The label as the disk takes it: printable ASCII.
    std::string text = a.text.substr(0, 36);
    // Works byte by byte, so a letter encoded in two bytes becomes two underscores.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '_';
    snprintf(params->label, sizeof params->label, "%s", text.c_str());
    return true;
}

// Returns false, with the answer untouched, when the question is another one or there is no
// desktop to show it on. True means the question was dealt with, even if the user cancelled.
bool answer_format_question(const config::Catalogues& texts, const Question& q, Answer* a, const tv::ModalRun& run) {
    if (!q.key || strcmp(q.key, kFormatQuestion) != 0 || !tv::desktop()) return false;
    if (!q.fields || q.fieldCount < kFormatFields) return false;
    FORMAT_PARAMS params;
    params.clusterChoice = int32_t(q.fields[kFormatCluster]);
    params.fatCount = int32_t(q.fields[kFormatFatCount]);
    params.reserved = int32_t(q.fields[kFormatReserved]);
    // A negative root location in the defaults is the sign for FAT16; formatPartition sets it to
    // -1.
    const bool fat32 = q.fields[kFormatRoot] >= 0;
    params.rootLocation = uint8_t(fat32 ? q.fields[kFormatRoot] : 0);
    *a = Answer{};
    int command;
    {
        // The dialog edits the local parameters, so whatever it changed before a cancel is simply
        // dropped. The inner scope closes it before the answer is put together.
        TFormatParmDialog d{tv::desktop(), texts, q.text ? q.text : "", fat32, &params};
        d.runDialog = run;
        command = d.run();
    }
    a->given = command == tv::cmOK;
    a->cancelled = !a->given;
    if (a->given) {
        a->text = params.label;
        a->fields = {(params.options & kFormatCheckSurface) ? 1 : 0, params.clusterChoice, params.fatCount,
                     params.reserved, fat32 ? long(params.rootLocation) : -1};
        // The root field is removed for FAT16, since take_format_answer would refuse the -1 as out
        // of range.
        if (!fat32) a->fields.pop_back();
    }
    return true;
}

// Returns 0 on every path, so the caller cannot tell a finished format from a refused or cancelled
// one; the user is told through the port.
int32_t formatPartition(int32_t, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user, const PtnRun& run) {
    if (!extent) return 0;
    if (const char* why = format_refusal(layout, extent)) {
        tell(user, mfError | mfOKButton, message_text(user, why).text());
        return 0;
    }
    if (tell_in(user, MessageRect{20, 7, 60, 17}, mfWarning | mfYesNo, message_text(user, "Format.do?").text()) != cmYes)
        return 0;
    FORMAT_PARAMS params;
    const bool fat16 = is_fat16_format_type(extent->type);
    if (!fat16 && !is_fat32_format_type(extent->type)) return 0;
    // FAT32 needs at least 3 reserved sectors for its FSInfo sector and the one behind it; 32 also
    // leaves room for the backup at sector 6.
    params.reserved = fat16 ? 1 : 32;
    const std::string description = format_description(user.catalogues(), *extent);
    // Listed in the order in which take_format_answer reads them back.
    const long defaults[kFormatFields] = {0, params.clusterChoice, params.fatCount, params.reserved,
                                          fat16 ? -1 : long(params.rootLocation)};
    const Answer a = user.ask(format_question(description, defaults));
    // Only an explicit cancel stops here; an answer that is neither given nor cancelled goes on
    // with the defaults.
    if (a.cancelled) return 0;
    // Unanswered (no one to ask): the defaults, the format itself having been confirmed.
    if (a.given && !take_format_answer(a, !fat16, &params)) return 0;
    // The formatter works on pointers to these locals and to the layout, so it has to be run and
    // deleted before this function returns.
    FAT_FORMATTER* op = fat16 ? static_cast<FAT_FORMATTER*>(new FORMAT_FAT16(extent, &layout, &params))
                              : new FORMAT_FAT32(extent, &layout, &params);
    op->clock = run.clock;
    user.run(*op, "formatting");
    delete op;
    return 0;
}

}  // namespace partitions
