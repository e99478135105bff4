#pragma once
// The operations the partition editor offers in its context menu. Each provider counts
// the items it has for a place on the map (a cylinder, the extent there or none, the
// layout) and hands them out by index; the editor builds its menu from every provider in
// order of descending priority and calls the chosen item's handler.
//
// Toolkit-free: the table of providers, whose handlers open dialogs, is the UI code's.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "config/clock.h"
#include "config/places.h"
#include "config/user_port.h"

namespace partitions {

class EXTENT;
class EXTENT_CONFIG;

// What the editor's operations take from the run: its places (the move journal, the undo
// saves) and its clock (the dates of what they write).
struct PtnRun {
    const config::Places& places;
    const config::Clock& clock;
};

using PtnHandler = int32_t (*)(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user,
                               const PtnRun& run);

struct PtnOperationItem {
    const char* key;      // catalogue key of the menu text
    PtnHandler handler;   // none: the entry does nothing
};

// A provider: how many items it has for a place, and each of them by index for that place.
struct PtnOperation {
    int32_t priority;
    int32_t (*count)(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout);
    const PtnOperationItem* (*item)(int32_t index, int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout);
};

// The registry: a constant table of the providers, which the editor's UI code holds (their
// handlers open dialogs). The menu walks them by descending priority, equal ones in the
// order of the table.
struct PtnRegistry {
    const PtnOperation* const* providers;
    size_t count;
};
template <size_t N>
constexpr PtnRegistry registry_of(const PtnOperation* const (&providers)[N]) {
    return {providers, N};
}
// The providers in the order the menu walks them.
std::vector<const PtnOperation*> operation_order(PtnRegistry registry);

// The built-in operations: "Prtn.props" always, "Prtn.create" on free space and on an
// extended partition, with priority 0. Their handlers are the properties and creation
// dialogs, so the provider itself is the editor's UI code's (`builtinOperations`); the
// rule is here, where the tests reach it.
inline constexpr const char* kBuiltinOperationKeys[2] = {"Prtn.props", "Prtn.create"};
int32_t builtin_operation_count(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout);

constexpr int32_t kFirstOperationCommand = 3000;

// One line of the operations menu, top to bottom: an item with the command it was given,
// or a separator (item none, command -1).
struct OperationEntry {
    const PtnOperationItem* item;
    int32_t command;
};
// The menu for a place: each provider's items from its last to its first, a separator
// between providers, every entry put in front of the ones made before it; the items get
// the commands 3000, 3001, ... in the order they were made.
std::vector<OperationEntry> build_operation_menu(PtnRegistry registry, int32_t cylinder, EXTENT* extent,
                                                 EXTENT_CONFIG& layout);
// The item that a menu built for this place gave the command; none when no item has it.
const PtnOperationItem* find_operation(PtnRegistry registry, int32_t command, int32_t cylinder, EXTENT* extent,
                                       EXTENT_CONFIG& layout);
// Finds the item and calls its handler; -1 when there is none.
int32_t run_operation(PtnRegistry registry, int32_t command, int32_t cylinder, EXTENT* extent,
                      EXTENT_CONFIG& layout, UserPort& user, const PtnRun& run);

}  // namespace partitions
