#pragma once
// The partition editor: a dialog with a cylinder map, a list of the partitions, a scroll
// bar and a status line. The map marks out, deletes and inspects partitions; its context
// menu offers the registered operations of the place under the cursor.
#include <stdint.h>

#include "partitions/operations.h"
#include "config/user_port.h"
#include "controls/colored_text.h"
#include "controls/combo.h"
#include "controls/tv.h"
#include "partitions/editor_menu.h"
#include "partitions/extent.h"
#include "partitions/map_model.h"
#include "partitions/ptypes.h"

namespace partitions {

// Broadcasts and commands inside the editor.
enum : int { cmMapMoved = 2001, cmMapFocused = 2002, cmOperationsMenu = 2004 };

class TPtnDialog;

class TPartitionMap : public finalcut::FWidget {
public:
    TPartitionMap(TPtnDialog* owner, const tv::TRect& bounds, EXTENT_CONFIG* config);
    // Moves the cursor; tells the owner (2001).
    void setCurrent(int32_t c, bool force = false);
    int32_t current() const { return cursor_.current; }
    bool marking() const { return cursor_.marking != 0; }
    MapCursor& cursor() { return cursor_; }

protected:
    void draw() override;
    void onKeyPress(finalcut::FKeyEvent* ev) override;
    void onMouseDown(finalcut::FMouseEvent* ev) override;
    void onMouseUp(finalcut::FMouseEvent* ev) override;
    void onFocusIn(finalcut::FFocusEvent*) override;
    void onFocusOut(finalcut::FFocusEvent*) override { redraw(); }

private:
    void startUnit();
    bool endMarking();  // true when the unit stays
    void deleteHere();
    void tellOwner(int command);
    void placeCursor();

    TPtnDialog* owner_;
    EXTENT_CONFIG* config_;
    MapCursor cursor_;
};

class TPtnDialog : public tv::TvFrameDialog, public BroadcastReceiver {
public:
    // The operations find the run's files and clock through `run`.
    TPtnDialog(finalcut::FWidget* owner, EXTENT_CONFIG* config, UserPort& user, const PtnRun& run);
    ~TPtnDialog() override;

    void broadcast(int command, void* info) override;
    // The operations menu at the map's cursor (command 2004).
    void operationsMenu();
    // "Close" (10) or Esc (11): asks "Prtn.save?" when the layout changed.
    void leave(int command);
    TPartitionMap* map() const { return map_; }
    UserPort& user() { return user_; }

protected:
    void onKeyDown(finalcut::FKeyEvent* ev) override;
    void onKeyPress(finalcut::FKeyEvent* ev) override;

private:
    void afterEvent();

    EXTENT_CONFIG* config_;
    finalcut::FScrollbar* scrollBar_;
    TPartitionMap* map_;
    TComboBox* combo_;
    PartitionNames* names_;
    TColoredText* status_;
    UserPort& user_;
    PtnRun run_;
    int32_t lastScroll_ = 0;
};

// Runs the editor on a disk of `disks`: load, the dialog, save after Yes to "Prtn.save?",
// under the run lock beside `tracks`. 0.
int32_t editPartitions(install::Session& session, const disk::DiskHandle& target, UserPort& user);

// The two built-in operations, as the registry calls them.
int32_t showProperties(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user,
                       const PtnRun& run);
int32_t createPartition(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user,
                        const PtnRun& run);
// The type question before a unit is marked out: the code, or -1 for Cancel.
int32_t ask_new_unit_type(const config::Catalogues& texts);



}  // namespace partitions
