/*
 * Answers messages, choices and typed questions with modal dialogs while a desktop exists, and
 * otherwise passes them to the outside_ port if there is one. The desktop is looked up afresh at
 * each call. Yes/no and choice questions go through the base class and come back to message() and
 * choose(), while numbers and texts get an input form. Long work runs in a TOperDialog, whose
 * status view drive() keeps in statusView_ so that report() writes there instead of opening a box.
 */
#include "controls/dialog_port.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/catalog.h"
#include "config/message_box.h"
#include "controls/colored_text.h"
#include "controls/oper_dialog.h"
#include "controls/radio_column.h"
#include "controls/screen_text.h"
#include "controls/tv.h"

using namespace finalcut;

namespace tv {

namespace {
TRect to_rect(const MessageRect& r) { return TRect{r.left, r.top, r.right, r.bottom}; }
}  // namespace

// Only the width and height of bounds count, since the box is centred. With no desktop nothing is
// drawn: a box with just OK returns cmOK, while one with Yes, or with OK and Cancel together,
// returns cmCancel, so silence never passes for consent.
int show_message_box(const config::Catalogues& texts, const MessageRect& bounds, const char* text, uint16_t flags) {
    if (!text) text = "";
    FWidget* owner = desktop();
    if (!owner) {
        const bool question = (flags & mfYesButton) || ((flags & mfOKButton) && (flags & mfCancelButton));
        return !question && (flags & mfOKButton) ? cmOK : cmCancel;
    }
    const MessageBoxLayout l = message_box_layout(bounds.width(), bounds.height(), text, flags);
    TvFrameDialog box{FString{to_screen(message_text(texts, l.titleKey).text())}, owner};
    box.setGeometry(FPoint{1, 1}, FSize{std::size_t(l.width), std::size_t(l.height)});
    box.centre();
    // No pointer is kept: the box is the parent and deletes the view, like its buttons, when it
    // goes out of scope.
    new TStaticTextView{&box, to_rect(l.text), to_screen(text)};
    FButton* first = nullptr;
    for (int i = 0; i < l.buttonCount; ++i) {
        const auto& b = l.buttons[i];
        FButton* button = box.addButton(to_rect(b.bounds), FString{to_caption(message_text(texts, b.key).text())},
                                        b.command);
        if (!first) first = button;
    }
    if (first) first->setFocus();
    return exec_view(&box);
}

namespace {
// Esc, the close box and anything else that is no button count as Cancel.
int as_answer(int command) { return command == cmOK || command == cmYes || command == cmNo ? command : cmCancel; }
}  // namespace

// Null tells the caller to carry on itself, either because there is a desktop or because outside_
// is unset, so the callers must cope with both.
UserPort* DialogPort::away() const { return desktop() ? nullptr : outside_; }

int DialogPort::message(const char* text, uint16_t flags) {
    if (UserPort* other = away()) return other->message(text, flags);
    return as_answer(show_message_box(catalogues(), default_message_rect(), text, flags));
}

int DialogPort::message_in(const MessageRect& bounds, const char* text, uint16_t flags) {
    if (UserPort* other = away()) return other->message_in(bounds, text, flags);
    return as_answer(show_message_box(catalogues(), bounds, text, flags));
}

void DialogPort::notice(Notice kind, const char* subject, const char* text) {
    if (UserPort* other = away()) return other->notice(kind, subject, text);
    UserPort::notice(kind, subject, text);
}

int DialogPort::choose(const char* title, const char* const* items, int count, int initial) {
    if (UserPort* other = away()) return other->choose(title, items, count, initial);
    if (!desktop() || count <= 0) return -1;
    int longest = 0;
    std::vector<std::wstring> texts;
    for (int i = 0; i < count; ++i) {
        const char* item = items[i] ? items[i] : "";
        longest = std::max(longest, int(std::strlen(item)));
        texts.push_back(to_screen(item));
    }
    // Three items, the longest of 5 bytes, give a dialog 30 wide and 9 high, with the column
    // starting at row 2 and the buttons at row 6.
    const int width = std::max(30, longest + 10);
    const int height = count + 6;
    TvFrameDialog dialog{FString{to_screen(title ? title : "")}, desktop()};
    placeWindow(&dialog, TRect{0, 0, width, height});
    dialog.centre();
    RadioColumn column;
    column.build(&dialog, TRect{3, 2, width - 3, 2 + count}, texts);
    column.select(initial >= 0 && initial < count ? initial : 0);
    const int half = width / 2;
    dialog.addButton(TRect{2, count + 3, half, count + 5}, FString{to_caption(message_text(catalogues(), "OK").text())}, cmOK,
                     true);
    dialog.addButton(TRect{half, count + 3, width - 2, count + 5},
                     FString{to_caption(message_text(catalogues(), "Cancel").text())}, cmCancel);
    // Needs the select() above, as the focus goes to the selected item. count is above 0 here and
    // an initial outside the items became 0, so the index exists.
    column.buttons()[size_t(column.selected())]->setFocus();
    return exec_view(&dialog) == cmOK ? column.selected() : -1;
}

namespace {

// The form of a number or a text: the question above an input line.
Answer ask_in_form(const config::Catalogues& texts, const Question& q) {
    Answer a;
    a.number = q.initial;
    a.text = q.initialText ? q.initialText : "";
    const std::wstring text = to_screen(q.text ? q.text : "");
    const int width = std::max(40, std::min(76, int(text.size()) + 6));
    TvFrameDialog dialog{FString{}, desktop()};
    placeWindow(&dialog, TRect{0, 0, width, 9});
    dialog.centre();
    new TStaticTextView{&dialog, TRect{3, 2, width - 2, 3}, text};
    auto* line = new FLineEdit{&dialog};
    placeControl(line, TRect{3, 3, width - 3, 4});
    line->unsetShadow();
    if (q.kind == Question::kNumber) line->setText(FString{std::to_string(q.initial)});
    else line->setText(FString{to_screen(a.text.c_str())});
    // One less than size, because the text must stay shorter than it: 13 admits 12 characters, and
    // 0 sets no limit.
    if (q.size > 0) line->setMaxLength(std::size_t(q.size - 1));
    const int half = width / 2;
    FButton* ok = new FButton{FString{to_caption(message_text(texts, "OK").text())}, &dialog};
    placeButton(ok, TRect{2, 5, half, 7});
    // A number out of range keeps the form open.
    ok->addCallback("clicked", [&dialog, line, &q, &texts] {
        if (q.kind == Question::kNumber) {
            const std::string typed = line->getText().toString();
            char* end = nullptr;
            // Base 0 takes C notation: 0x20 is 32 and 010 is 8. Anything left after the number, as
            // in 12k, is refused through end.
            const long v = std::strtol(typed.c_str(), &end, 0);
            if (typed.empty() || *end != 0 || v < q.minimum || v > q.maximum) {
                char why[160];
                // The literal is split after \x03 because the E that follows is a hex digit and
                // would join the escape. The %.40s keeps a long entry from crowding the range out
                // of the buffer.
                snprintf(why, sizeof why, "\x03" "Entered value (%.40s)\n\x03must be in range: [%ld, %ld]\n",
                         typed.c_str(), q.minimum, q.maximum);
                show_message_box(texts, default_message_rect(), why, mfError | mfOKButton);
                line->setFocus();
                return;
            }
        }
        dialog.endModal(cmOK);
    });
    dialog.setDefaultButton(ok);
    dialog.addButton(TRect{half, 5, width - 2, 7}, FString{to_caption(message_text(texts, "Cancel").text())}, cmCancel);
    line->setFocus();
    const int command = exec_view(&dialog);
    a.cancelled = command != cmOK;
    if (command != cmOK) return a;
    const std::string typed = line->getText().toString();
    // A text stays as typed: it names a file more often than not.
    if (q.kind == Question::kNumber) a.number = std::strtol(typed.c_str(), nullptr, 0);
    else a.text = typed;
    a.given = true;
    return a;
}

}  // namespace

Answer DialogPort::ask(const Question& q) {
    if (UserPort* other = away()) return other->ask(q);
    if (!desktop() || (q.kind != Question::kNumber && q.kind != Question::kText)) return UserPort::ask(q);
    return ask_in_form(catalogues(), q);
}

void DialogPort::progress(int percent, const char* status) {
    if (UserPort* other = away()) other->progress(percent, status);
}

bool DialogPort::stop_requested() {
    UserPort* other = away();
    return other && other->stop_requested();
}

void DialogPort::report(const char* text) {
    // Set only while drive() has a dialog up, so a report at another time goes to the outside port
    // or becomes a notice.
    if (statusView_) show_report(statusView_, text);
    else if (UserPort* other = away()) other->report(text);
    else UserPort::report(text);
}

void DialogPort::drive(LongWork& work, const char* titleKey) {
    // away() is not asked here: the base loop runs on this port, so the work keeps it as its user,
    // and progress() and stop_requested() forward to the outside port call by call.
    if (!desktop()) return UserPort::drive(work, titleKey);
    // No key gives no title; a key the catalogue lacks an empty one.
    const FString title = titleKey ? FString{to_screen(message_text(catalogues(), titleKey).text())} : FString{};
    // If work starts further work through this port, the inner dialog's view takes the reports
    // while it runs and the outer one gets them back. Restoring it also keeps statusView_ from
    // pointing into a destroyed dialog.
    TColoredText* const outer = statusView_;
    {
        TOperDialog dialog{desktop(), catalogues(), title, &work};
        statusView_ = dialog.status;
        dialog.run();
    }
    statusView_ = outer;
}

}  // namespace tv
