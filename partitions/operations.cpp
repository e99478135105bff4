/*
 * Keeps the providers in a linked list sorted by priority and turns them into a menu for one place
 * on the map. Building the menu and looking up a command both go through walk_items, which numbers
 * the items afresh each time. A command therefore finds its item only while the place and the list
 * are the same as when the menu was built.
 */
#include "partitions/operations.h"

#include "partitions/extent.h"

namespace partitions {

namespace {

PtnOperation* providers = nullptr;

// Walks the providers as the menu is built, item by item in creation order.
template <class F>
void walk_items(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, F&& f) {
    int32_t command = kFirstOperationCommand;
    bool any = false;
    for (PtnOperation* p = providers; p; p = p->next) {
        // Counting comes right before fetching, since a provider may prepare its items while it
        // counts.
        const int32_t n = p->count ? p->count(cylinder, extent, layout) : 0;
        if (n <= 0) continue;
        if (any) f(nullptr);
        for (int32_t i = n - 1; i >= 0; --i) {
            PtnOperationItem* item = p->item ? p->item(i) : nullptr;
            if (!item) continue;
            // Written into the provider's own item; separators and missing items use up no number.
            item->command = command++;
            f(item);
            any = true;
        }
    }
}

}  // namespace

int32_t builtin_operation_count(int32_t, EXTENT* extent, EXTENT_CONFIG&) {
    // The || binds tighter than the ?:, so free space and extended partitions both give 2.
    return !extent || extent->isExtended() ? 2 : 1;
}

void register_operation(PtnOperation* provider) {
    if (!provider) return;
    for (PtnOperation* p = providers; p; p = p->next)
        if (p == provider) return;
    // Walking the links themselves lets the head be replaced like any other place.
    PtnOperation** at = &providers;
    while (*at && (*at)->priority >= provider->priority) at = &(*at)->next;
    provider->next = *at;
    *at = provider;
}

void unregister_operation(PtnOperation* provider) {
    for (PtnOperation** at = &providers; *at; at = &(*at)->next)
        if (*at == provider) {
            *at = provider->next;
            provider->next = nullptr;
            return;
        }
}

PtnOperation* operation_providers() { return providers; }

std::vector<OperationEntry> build_operation_menu(int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout) {
    std::vector<OperationEntry> made;
    walk_items(cylinder, extent, layout, [&](PtnOperationItem* item) { made.push_back({item}); });
    // Each entry went in front of the earlier ones.
    return std::vector<OperationEntry>(made.rbegin(), made.rend());
}

PtnOperationItem* find_operation(int32_t command, int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout) {
    PtnOperationItem* found = nullptr;
    walk_items(cylinder, extent, layout, [&](PtnOperationItem* item) {
        if (item && !found && item->command == command) found = item;
    });
    // Null also when the command lies beyond the last item numbered.
    return found;
}

int32_t run_operation(int32_t command, int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout,
                      UserPort& user) {
    PtnOperationItem* item = find_operation(command, cylinder, extent, layout);
    if (!item || !item->handler) return -1;
    return item->handler(cylinder, extent, layout, user);
}

}  // namespace partitions
