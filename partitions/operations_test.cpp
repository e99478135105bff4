/*
 * Tests the order of providers, the menu for different places, and the path from a command to its
 * handler. Small local providers feed the real registry functions, while the built-in one uses the
 * real count rule. A shared counter shows whether the format handler ran.
 */
#include "partitions/operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partitions/extent.h"
#include "partitions/ptypes.h"
#include "tests/support/machine.h"

namespace {

using namespace partitions;

// Providers shaped like the format and move operations.
int32_t format_count(int32_t, EXTENT* e, EXTENT_CONFIG&) { return e && is_formattable_type(e->type) ? 1 : 0; }
// Type 0 gets no move item, which leaves the default extent in the menu test with properties only.
int32_t move_count(int32_t, EXTENT* e, EXTENT_CONFIG&) { return e && e->type != 0 ? 1 : 0; }
int formatCalls = 0;
// Returns the new count, so the result tells both that the handler ran and how often.
int32_t format_run(int32_t, EXTENT*, EXTENT_CONFIG&, UserPort&, const PtnRun&) { return ++formatCalls; }
constexpr PtnOperationItem formatItem{"Prtn.format", format_run};
// Has no handler on purpose: it appears in the menu and can be found, but running it must give -1.
constexpr PtnOperationItem moveItem{"Prtn.move", nullptr};
const PtnOperationItem* format_item(int32_t i, int32_t, EXTENT*, EXTENT_CONFIG&) {
    return i == 0 ? &formatItem : nullptr;
}
const PtnOperationItem* move_item(int32_t i, int32_t, EXTENT*, EXTENT_CONFIG&) { return i == 0 ? &moveItem : nullptr; }
constexpr PtnOperation formatProvider{10, format_count, format_item};
// The built-in provider as the editor makes it, without its dialogs.
constexpr PtnOperationItem builtinItems[2] = {{kBuiltinOperationKeys[0], nullptr}, {kBuiltinOperationKeys[1], nullptr}};
const PtnOperationItem* builtin_item(int32_t i, int32_t, EXTENT*, EXTENT_CONFIG&) {
    return i == 0 || i == 1 ? &builtinItems[i] : nullptr;
}
constexpr PtnOperation builtinOperations{0, builtin_operation_count, builtin_item};
constexpr PtnOperation moveProvider{10, move_count, move_item};
// The built-in first: the menu walks them by priority all the same.
const PtnOperation* const kProviders[] = {&builtinOperations, &formatProvider, &moveProvider};
// The registry keeps a pointer to the array, not a copy, so the array has to outlive it.
constexpr PtnRegistry kRegistry = registry_of(kProviders);

// Satisfies the port parameter of run_operation; the format handler ignores it.
struct NullPort : UserPort {
    int message(const char*, uint16_t) override { return cmOK; }
    int choose(const char*, const char* const*, int, int) override { return -1; }
    void progress(int, const char*) override {}
    bool stop_requested() override { return false; }
};

class Registry : public ::testing::Test {
protected:
    // Flattens the menu to one string, top to bottom, with "-" for a separator. Cylinder 0 and a
    // new layout will do, since the count and item functions used here ignore both.
    static std::string menu(EXTENT* e) {
        EXTENT_CONFIG layout;
        std::string out;
        for (const OperationEntry& entry : build_operation_menu(kRegistry, 0, e, layout))
            out += std::string(out.empty() ? "" : " ") + (entry.item ? entry.item->key : "-");
        return out;
    }
};

TEST_F(Registry, ProvidersRunByDescendingPriorityEqualOnesInTableOrder) {
    EXPECT_EQ(operation_order(kRegistry),
              (std::vector<const PtnOperation*>{&formatProvider, &moveProvider, &builtinOperations}));
    // Move now precedes format in the table, so the two trade places in the result. The built-in
    // provider sits between them but still comes last, as its priority is 0 against their 10.
    const PtnOperation* const swapped[] = {&moveProvider, &builtinOperations, &formatProvider};
    EXPECT_EQ(operation_order(registry_of(swapped)),
              (std::vector<const PtnOperation*>{&moveProvider, &formatProvider, &builtinOperations}));
}

TEST_F(Registry, MenuByPlace) {
    EXTENT fat32, empty, extended, linux_;
    fat32.type = 0x0B;
    extended.type = 0x05;
    extended.flags = kExtentExtended;
    linux_.type = 0x83;
    // No extent stands for free space. Create is made first, from index 1, and properties end up
    // above it.
    EXPECT_EQ(menu(nullptr), "Prtn.props Prtn.create");
    // Format and move have equal priority and format is first in the table, so it is made first
    // and lands at the bottom.
    EXPECT_EQ(menu(&fat32), "Prtn.props - Prtn.move - Prtn.format");
    EXPECT_EQ(menu(&empty), "Prtn.props");
    // The extended extent gains the create item, and move as well because its type is not 0.
    EXPECT_EQ(menu(&extended), "Prtn.props Prtn.create - Prtn.move");
    EXPECT_EQ(menu(&linux_), "Prtn.props - Prtn.move");
}

TEST_F(Registry, CommandsFollowCreationOrderAndReachTheHandler) {
    EXTENT fat32;
    fat32.type = 0x0B;
    EXTENT_CONFIG layout;
    std::vector<OperationEntry> entries = build_operation_menu(kRegistry, 7, &fat32, layout);
    // Three items, one from each provider, and two separators between them.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back().command, 3000);  // format was made first
    // Properties are made last, after format (3000) and move (3001).
    EXPECT_EQ(entries.front().command, 3002);
    EXPECT_EQ(find_operation(kRegistry, 3001, 7, &fat32, layout), &moveItem);
    // One past the last command given out, so no item matches.
    EXPECT_EQ(find_operation(kRegistry, 3003, 7, &fat32, layout), nullptr);
    NullPort port;
    const config::Places places;
    const config::Clock clock;
    // The count has to begin at 0 here, since the first run below is expected to return 1.
    test_support::Restore<int> calls(formatCalls, 0);
    EXPECT_EQ(run_operation(kRegistry, 3000, 7, &fat32, layout, port, PtnRun{places, clock}), 1);
    EXPECT_EQ(run_operation(kRegistry, 3001, 7, &fat32, layout, port, PtnRun{places, clock}), -1);  // no handler
    // Still 1: the run of the move command did not reach the format handler.
    EXPECT_EQ(formatCalls, 1);
}

}  // namespace
