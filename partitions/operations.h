#pragma once
// The operations the partition editor offers in its context menu. Each provider counts
// the items it has for a place on the map (a cylinder, the extent there or none, the
// layout) and hands them out by index; the editor builds its menu from every provider in
// order of descending priority and calls the chosen item's handler.
//
// Toolkit-free: providers whose handlers open dialogs register from their own UI code.
#include <stdint.h>

#include <vector>

#include "config/user_port.h"

namespace partitions {

class EXTENT;
class EXTENT_CONFIG;

using PtnHandler = int32_t (*)(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, UserPort& user);

struct PtnOperationItem {
    const char* key;      // catalogue key of the menu text
    int32_t command;      // assigned while the menu is built (3000 and up)
    PtnHandler handler;   // none: the entry does nothing
};

struct PtnOperation {
    PtnOperation* next;
    int32_t priority;
    int32_t (*count)(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout);
    PtnOperationItem* (*item)(int32_t index);
};

// Puts a provider into the list after every provider whose priority is not below its
// own. A provider already in the list stays where it is.
void register_operation(PtnOperation* provider);
// Takes a provider out again (tests).
void unregister_operation(PtnOperation* provider);
PtnOperation* operation_providers();

// The built-in operations: "Prtn.props" always, "Prtn.create" on free space and on an
// extended partition, with priority 0. Their handlers are the properties and creation
// dialogs, so the provider itself is the editor's UI code's (`builtinOperations`); the
// rule is here, where the tests reach it.
inline constexpr const char* kBuiltinOperationKeys[2] = {"Prtn.props", "Prtn.create"};
int32_t builtin_operation_count(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout);

constexpr int32_t kFirstOperationCommand = 3000;

// One line of the operations menu, top to bottom: an item, or a separator (item none).
struct OperationEntry {
    PtnOperationItem* item;
};
// The menu for a place: each provider's items from its last to its first, a separator
// between providers, every entry put in front of the ones made before it; the items get
// the commands 3000, 3001, ... in the order they were made.
std::vector<OperationEntry> build_operation_menu(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout);
// The item that a menu built for this place gave the command; none when no item has it.
PtnOperationItem* find_operation(int32_t command, int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout);
// Finds the item and calls its handler; -1 when there is none.
int32_t run_operation(int32_t command, int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout,
                      UserPort& user);

}  // namespace partitions
