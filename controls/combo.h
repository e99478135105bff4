#pragma once
// A drop-down list: one line showing the current item with an arrow at its right end;
// a click or Down opens a modal list under it from which the user picks an item.
#include <cstdint>

#include "config/string.h"
#include "config/combo_source.h"
#include "controls/tv.h"

// Items from a StringSet, shared: elements added later through another holder of the
// same set are offered too.
class ComboStringSet : public ComboSource {
public:
    explicit ComboStringSet(const StringSet& set) : set_(set) {}
    void getText(char* buffer, int32_t index, int32_t maxLength) override;
    int32_t count() override { return set_.count(); }
    const StringSet& set() const { return set_; }

private:
    StringSet set_;
};

// Broadcasts from controls to the dialog that owns them (the classic owner messages).
class BroadcastReceiver {
public:
    virtual ~BroadcastReceiver() = default;
    virtual void broadcast(int command, void* info) = 0;
};

// Command numbers of the drop-down list.
enum : int { cmComboChanged = 2000, cmScrollBarChanged = 53 };

class TComboList;

class TComboBox : public finalcut::FWidget {
public:
    // Over a set: makes its own ComboStringSet sharing the set, and owns it.
    TComboBox(finalcut::FWidget* owner, const tv::TRect& bounds, const StringSet& items,
              int32_t value);
    // Over a source that stays the caller's.
    TComboBox(finalcut::FWidget* owner, const tv::TRect& bounds, ComboSource* source,
              int32_t value);
    ~TComboBox() override;

    int32_t value() const { return value_; }
    // When different: store, redraw, and tell the owner (broadcast 2000 with this box).
    void setValue(int32_t index);
    // Copy the value out or in; setData neither redraws nor tells anyone.
    void getData(void* record) const;
    void setData(const void* record);
    static constexpr int dataSize() { return 4; }

    ComboSource* source() const { return source_; }
    bool ownsSource() const { return ownsSource_; }
    int32_t dropHeight() const { return dropHeight_; }
    void setDropHeight(int32_t rows) { dropHeight_ = rows < 1 ? 1 : rows; }
    // The text shown for the current value (empty outside the list).
    String currentText() const;
    // Opens the drop-down list (modal) when the box has an owner.
    void openList();

protected:
    void draw() override;
    void onKeyPress(finalcut::FKeyEvent* ev) override;
    void onMouseDown(finalcut::FMouseEvent* ev) override;
    void onFocusIn(finalcut::FFocusEvent*) override { redraw(); }
    void onFocusOut(finalcut::FFocusEvent*) override { redraw(); }

private:
    int32_t value_;
    bool ownsSource_;
    ComboSource* source_;
    [[maybe_unused]] TComboList* openList_ = nullptr;  // always none: the list lives inside openList()
    int32_t dropHeight_ = 4;
};

class TComboViewer;

// The drop-down window: the viewer and a scroll bar in its last column.
class TComboList : public tv::TvDialog {
public:
    TComboList(finalcut::FWidget* owner, const tv::TRect& bounds, ComboSource* source,
               TComboBox* combo, int32_t value);
    TComboViewer* viewer() const { return viewer_; }
    // From the viewer: its focused item changed.
    void itemFocused(int32_t index);

protected:
    void onKeyPress(finalcut::FKeyEvent* ev) override;

private:
    ComboSource* source_;
    finalcut::FScrollbar* scrollBar_;
    TComboViewer* viewer_;
    [[maybe_unused]] TComboBox* combo_;  // the box that opened it
};

class TComboViewer : public finalcut::FWidget {
public:
    TComboViewer(TComboList* list, ComboSource* source, int32_t focused);
    int32_t focused() const { return focused_; }
    // Focus the item; when it changed, redraw and tell the list.
    void focusItem(int32_t index);
    String getText(int32_t index) const;

protected:
    void draw() override;
    void onKeyPress(finalcut::FKeyEvent* ev) override;
    void onMouseDown(finalcut::FMouseEvent* ev) override;
    void onWheel(finalcut::FWheelEvent* ev) override;

private:
    TComboList* list_;
    [[maybe_unused]] void* reserved_ = nullptr;
    ComboSource* source_;
    int32_t focused_;
    int32_t top_ = 0;
};
