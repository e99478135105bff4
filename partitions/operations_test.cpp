#include "partitions/operations.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "partitions/extent.h"
#include "partitions/ptypes.h"
#include "tests/support/machine.h"

namespace {

using namespace partitions;

// Providers shaped like the format and move operations.
int32_t format_count(int32_t, EXTENT* e, EXTENT_CONFIG&) { return e && is_formattable_type(e->type) ? 1 : 0; }
// Unlike formatting, this accepts any type but 0, so a Linux partition gets a move entry without a
// format entry.
int32_t move_count(int32_t, EXTENT* e, EXTENT_CONFIG&) { return e && e->type != 0 ? 1 : 0; }
int formatCalls = 0;
// Returns the running number of calls, so a result of 1 shows that the handler ran and that it was
// the first time.
int32_t format_run(int32_t, EXTENT*, EXTENT_CONFIG&, UserPort&) { return ++formatCalls; }
PtnOperationItem formatItem{"Prtn.format", 0, format_run};
// Has no handler, for the case where a command finds its item but there is nothing to call.
PtnOperationItem moveItem{"Prtn.move", 0, nullptr};
PtnOperationItem* format_item(int32_t i) { return i == 0 ? &formatItem : nullptr; }
PtnOperationItem* move_item(int32_t i) { return i == 0 ? &moveItem : nullptr; }
PtnOperation formatProvider{nullptr, 10, format_count, format_item};
// The built-in provider as the editor makes it, without its dialogs.
PtnOperationItem builtinItems[2] = {{kBuiltinOperationKeys[0], 0, nullptr}, {kBuiltinOperationKeys[1], 0, nullptr}};
PtnOperationItem* builtin_item(int32_t i) { return i == 0 || i == 1 ? &builtinItems[i] : nullptr; }
PtnOperation builtinOperations{nullptr, 0, builtin_operation_count, builtin_item};
PtnOperation moveProvider{nullptr, 10, move_count, move_item};

// Answers at once and never asks to stop, so a handler given this port cannot block the test.
struct NullPort : UserPort {
    int message(const char*, uint16_t) override { return cmOK; }
    int choose(const char*, const char* const*, int, int) override { return -1; }
    void progress(int, const char*) override {}
    bool stop_requested() override { return false; }
};

// Providers in the editor's list while it lives, in the order given; taken out again after.
class Registered {
public:
    explicit Registered(std::initializer_list<PtnOperation*> providers) : providers_(providers) {
        // Registration links the objects through their own next fields, so they must outlive this
        // guard.
        for (PtnOperation* p : providers_) register_operation(p);
    }
    ~Registered() {
        for (PtnOperation* p : providers_) unregister_operation(p);
    }
    // The destructor of a copy would take the providers out while the original still needs them.
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

private:
    std::vector<PtnOperation*> providers_;
};

class Registry : public ::testing::Test {
protected:
    // The order in which the program registers them.
    Registered registered_{&builtinOperations, &formatProvider, &moveProvider};
    // Writes the menu as one line from top to bottom, with "-" for a separator.
    static std::string menu(EXTENT* e) {
        EXTENT_CONFIG layout;
        std::string out;
        for (const OperationEntry& entry : build_operation_menu(0, e, layout))
            out += std::string(out.empty() ? "" : " ") + (entry.item ? entry.item->key : "-");
        return out;
    }
};

TEST_F(Registry, ProvidersRunByDescendingPriorityEqualOnesInRegistrationOrder) {
    std::vector<PtnOperation*> order;
    for (PtnOperation* p = operation_providers(); p; p = p->next) order.push_back(p);
    EXPECT_EQ(order, (std::vector<PtnOperation*>{&formatProvider, &moveProvider, &builtinOperations}));
    register_operation(&formatProvider);  // twice changes nothing
    EXPECT_EQ(operation_providers(), &formatProvider);
    // The head alone would not show a second insertion: formatProvider would stay first, but its
    // next would become builtinOperations and moveProvider would drop out of the list.
    EXPECT_EQ(formatProvider.next, &moveProvider);
}

TEST_F(Registry, MenuByPlace) {
    EXTENT fat32, empty, extended, linux_;
    fat32.type = 0x0B;
    extended.type = 0x05;
    extended.flags = kExtentExtended;
    linux_.type = 0x83;
    EXPECT_EQ(menu(nullptr), "Prtn.props Prtn.create");
    // Made as format, move, properties with separators between them, then reversed.
    EXPECT_EQ(menu(&fat32), "Prtn.props - Prtn.move - Prtn.format");
    EXPECT_EQ(menu(&empty), "Prtn.props");
    // The built-in provider makes create before properties, so properties comes out on top.
    EXPECT_EQ(menu(&extended), "Prtn.props Prtn.create - Prtn.move");
    EXPECT_EQ(menu(&linux_), "Prtn.props - Prtn.move");
}

TEST_F(Registry, CommandsFollowCreationOrderAndReachTheHandler) {
    EXTENT fat32;
    fat32.type = 0x0B;
    EXTENT_CONFIG layout;
    std::vector<OperationEntry> entries = build_operation_menu(7, &fat32, layout);
    // Three items and two separators.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back().item->command, 3000);  // format was made first
    EXPECT_EQ(entries.front().item->command, 3002);
    EXPECT_EQ(find_operation(3001, 7, &fat32, layout), &moveItem);
    // The three items have 3000 to 3002, so this is the first number without one.
    EXPECT_EQ(find_operation(3003, 7, &fat32, layout), nullptr);
    NullPort port;
    test_support::Restore<int> calls(formatCalls, 0);
    EXPECT_EQ(run_operation(3000, 7, &fat32, layout, port), 1);
    EXPECT_EQ(run_operation(3001, 7, &fat32, layout, port), -1);  // no handler
    EXPECT_EQ(formatCalls, 1);
}

}  // namespace
