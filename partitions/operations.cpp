/*
 * Builds the operations menu from a table of providers and turns a chosen command back into its
 * item. Building and lookup share one walk that numbers the items as it goes, so no command is
 * stored between them. A command therefore finds the same item only while the registry, the place
 * and the providers' answers are what they were when the menu was built.
 */
#include "partitions/operations.h"

#include <algorithm>

#include "partitions/extent.h"

namespace partitions {

namespace {

// Walks the providers as the menu is built, item by item in creation order.
template <class F>
void walk_items(PtnRegistry registry, int32_t cylinder, EXTENT* extent, EXTENT_CONFIG& layout, F&& f) {
    int32_t command = kFirstOperationCommand;
    bool any = false;
    for (const PtnOperation* p : operation_order(registry)) {
        const int32_t n = p->count ? p->count(cylinder, extent, layout) : 0;
        if (n <= 0) continue;
        // Separators take no command number, so items stay consecutive across providers.
        if (any) f(nullptr, -1);
        for (int32_t i = n - 1; i >= 0; --i) {
            const PtnOperationItem* item = p->item ? p->item(i, cylinder, extent, layout) : nullptr;
            // Skipped before the increment, so a missing item leaves no gap in the commands.
            if (!item) continue;
            f(item, command++);
            any = true;
        }
    }
}

}  // namespace

int32_t builtin_operation_count(int32_t, EXTENT* extent, EXTENT_CONFIG&) {
    // Index 0 exists for any place; index 1 is added when there is no extent or an extended one.
    return !extent || extent->isExtended() ? 2 : 1;
}

std::vector<const PtnOperation*> operation_order(PtnRegistry registry) {
    std::vector<const PtnOperation*> order;
    for (size_t i = 0; i < registry.count; ++i)
        if (registry.providers[i]) order.push_back(registry.providers[i]);
    // The sort must be stable: equal priorities keep their table order, and the command numbers
    // depend on it.
    std::stable_sort(order.begin(), order.end(),
                     [](const PtnOperation* a, const PtnOperation* b) { return a->priority > b->priority; });
    return order;
}

std::vector<OperationEntry> build_operation_menu(PtnRegistry registry, int32_t cylinder, EXTENT* extent,
                                                 EXTENT_CONFIG& layout) {
    std::vector<OperationEntry> made;
    // Collects in creation order. With items A and B from one provider, B (the higher index) gets
    // 3000 and A 3001, and the reversal below puts A on top.
    walk_items(registry, cylinder, extent, layout,
               [&](const PtnOperationItem* item, int32_t command) { made.push_back({item, command}); });
    // Each entry went in front of the earlier ones.
    return std::vector<OperationEntry>(made.rbegin(), made.rend());
}

const PtnOperationItem* find_operation(PtnRegistry registry, int32_t command, int32_t cylinder, EXTENT* extent,
                                       EXTENT_CONFIG& layout) {
    const PtnOperationItem* found = nullptr;
    walk_items(registry, cylinder, extent, layout, [&](const PtnOperationItem* item, int32_t given) {
        // Separators carry no item and are passed over, so command -1 finds nothing.
        if (item && !found && given == command) found = item;
    });
    return found;
}

int32_t run_operation(PtnRegistry registry, int32_t command, int32_t cylinder, EXTENT* extent,
                      EXTENT_CONFIG& layout, UserPort& user, const PtnRun& run) {
    const PtnOperationItem* item = find_operation(registry, command, cylinder, extent, layout);
    if (!item || !item->handler) return -1;
    return item->handler(cylinder, extent, layout, user, run);
}

}  // namespace partitions
