#include "controls/message_view.h"

#include "config/catalog.h"
#include "config/message_box.h"
#include "controls/colored_text.h"
#include "controls/screen_text.h"
#include "controls/tv.h"

using namespace finalcut;

namespace tv {

namespace {

TRect to_rect(const MessageRect& r) { return TRect{r.left, r.top, r.right, r.bottom}; }

int show_box(const MessageRect& bounds, const char* text, uint16_t flags) {
    FWidget* owner = desktop();
    if (!owner) return terminal_message_box(text, flags);
    const MessageBoxLayout l = message_box_layout(bounds.width(), bounds.height(), text, flags);
    TvFrameDialog box{FString{to_screen(message_text(l.titleKey).text())}, owner};
    box.setGeometry(FPoint{1, 1}, FSize{std::size_t(l.width), std::size_t(l.height)});
    box.centre();
    new TStaticTextView{&box, to_rect(l.text), to_screen(text)};
    FButton* first = nullptr;
    for (int i = 0; i < l.buttonCount; ++i) {
        const auto& b = l.buttons[i];
        FButton* button = box.addButton(to_rect(b.bounds), FString{to_caption(message_text(b.key).text())},
                                        b.command);
        if (!first) first = button;
    }
    if (first) first->setFocus();
    return exec_view(&box);
}

}  // namespace

void install_message_view() { set_message_rect_presenter(show_box); }
void uninstall_message_view() { set_message_rect_presenter(nullptr); }

}  // namespace tv
