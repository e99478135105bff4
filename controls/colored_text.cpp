/*
 * Paints two kinds of static text. Each draw lays the text out anew for the current size, clears a
 * row in the background colour and prints the row's text over it. One widget has a fixed attribute
 * and changeable text, the other uses the theme's label colours.
 */
#include "controls/colored_text.h"

#include "controls/screen_text.h"
#include "controls/text_layout.h"

using namespace finalcut;

TColoredText::TColoredText(FWidget* owner, const tv::TRect& bounds, const String& text,
                           uint16_t colour)
    : FWidget{owner}, text_(text), colour_(colour) {
    tv::placeControl(this, bounds);
}

// A plain copy, so a null String clears the field instead of keeping the old text.
void TColoredText::setText(const String& text) {
    text_ = text;
    redraw();
}

void TColoredText::draw() {
    const int w = int(getWidth()), h = int(getHeight());
    const auto rows = tv::colored_rows(tv::to_screen(text_.text()), w, h);
    // A negative width would turn into a huge size_t.
    const FString blank(std::size_t(std::max(0, w)), L' ');
    for (int y = 0; y < h; ++y) {
        // Clearing rows beyond the text too removes remains of a longer one.
        print() << FPoint{1, y + 1} << tv::attr(uInt8(colour_)) << blank;
        if (y < int(rows.size()) && !rows[size_t(y)].text.empty())
            print() << FPoint{1 + rows[size_t(y)].column, y + 1} << FString{rows[size_t(y)].text};
    }
}

TStaticTextView::TStaticTextView(FWidget* owner, const tv::TRect& bounds, const std::wstring& text)
    : FWidget{owner}, text_(text) {
    tv::placeControl(this, bounds);
}

void TStaticTextView::draw() {
    const int w = int(getWidth()), h = int(getHeight());
    const auto& theme = getColorTheme();
    const FColorPair colours{theme->label_fg, theme->label_bg};
    const auto rows = tv::static_rows(text_, w, h);
    const FString blank(std::size_t(std::max(0, w)), L' ');
    for (int y = 0; y < h; ++y) {
        print() << FPoint{1, y + 1} << colours << blank;
        if (y < int(rows.size()) && !rows[size_t(y)].text.empty())
            print() << FPoint{1 + rows[size_t(y)].column, y + 1} << FString{rows[size_t(y)].text};
    }
}
