#pragma once
// A static text drawn in one fixed colour attribute of its own, several lines, each line
// centred (code 3) or right-aligned (code 4) on request. Header, footer and the
// information fields whose text changes while a dialog is open.
#include <cstdint>

#include "config/string.h"
#include "controls/tv.h"

class TColoredText : public finalcut::FWidget {
public:
    // `bounds` in the owner's coordinates; the text is shared.
    TColoredText(finalcut::FWidget* owner, const tv::TRect& bounds, const String& text,
                 uint16_t colour);

    // Replaces the text and shows it at once.
    void setText(const String& text);
    const String& text() const { return text_; }
    uint16_t colour() const { return colour_; }

protected:
    void draw() override;

private:
    String text_;
    uint16_t colour_;
};

// The classic static text: wraps at blanks, centres lines marked with code 3. Drawn in
// the owning dialog's colours.
class TStaticTextView : public finalcut::FWidget {
public:
    TStaticTextView(finalcut::FWidget* owner, const tv::TRect& bounds, const std::wstring& text);

protected:
    void draw() override;

private:
    std::wstring text_;
};
