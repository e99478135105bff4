// The built program: an archive made with `setup arh` lists and extracts every member
// bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch_test.h"

namespace {

using namespace test_support;

// Drives the setup program through its command line and judges it by exit status, output and the
// files it leaves.
class SetupArh : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // Skipping in SetUp keeps the test body from running, so a missing program is not counted
        // as a failure.
        if (::access(setup_.c_str(), X_OK) != 0) GTEST_SKIP() << setup_ << " is not built";
    }

    // Runs setup with the arguments and nothing on standard input; stdout goes to `out`.
    int run(const std::vector<std::string>& args, std::string* out = nullptr) {
        RunResult r = run_setup(args);
        if (out) *out = r.out;
        return r.status;
    }

    std::string setup_ = setup_program();
};

TEST_F(SetupArh, BuildsListsAndExtractsEveryMember) {
    struct Member {
        std::string name;
        int method;
        Bytes data;
    };
    // Covers method numbers 0 to 2, with an empty member and random_bytes data under method 2 as
    // the edge cases.
    const std::vector<Member> members = {
        {"varek.unp", 1, text_bytes(40000)},
        {"index.doc", 2, text_bytes(9000)},
        {"raw.bin", 0, random_bytes(3000, 1)},
        {"noise", 2, random_bytes(20000, 2)},
        {"empty", 1, {}},
    };
    std::string arh = path("ENG1.ARH");
    ASSERT_EQ(run({"arh", "create", arh}), 0);
    for (const Member& m : members) {
        // The same source path is rewritten for each member, so the name in the archive has to
        // come from the argument.
        write_file(path("src"), m.data);
        ASSERT_EQ(run({"arh", "add", arh, m.name, path("src"), "--method",
                       std::to_string(m.method)}),
                  0)
            << m.name;
    }
    std::string listing;
    ASSERT_EQ(run({"arh", "list", arh}, &listing), 0);
    std::string json;
    ASSERT_EQ(run({"arh", "list", "--json", arh}, &json), 0);
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        // For the first member this is "0 varek.unp 1 "; the final space keeps method 1 from
        // matching a longer number.
        std::string line = std::to_string(i) + " " + m.name + " " + std::to_string(m.method) + " ";
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
        EXPECT_NE(json.find("\"name\": \"" + m.name + "\""), std::string::npos) << m.name;
        std::string out = path("out." + std::to_string(i));
        ASSERT_EQ(run({"arh", "extract", arh, m.name, "-o", out}), 0) << m.name;
        EXPECT_EQ(read_file(out), m.data) << m.name;
    }
    // A member that is not found is a reported failure, 1; a missing archive operand is a usage
    // error, 2.
    EXPECT_EQ(run({"arh", "extract", arh, "missing"}), 1);
    EXPECT_EQ(run({"arh", "list"}), 2);

    write_file(path("track"), text_bytes(16384));
    ASSERT_EQ(run({"arh", "pack", path("track"), path("hdft00.bin")}), 0);
    ASSERT_EQ(run({"arh", "unpack", path("hdft00.bin"), path("track.out")}), 0);
    // Relies on text_bytes giving the same bytes again for the same length.
    EXPECT_EQ(read_file(path("track.out")), text_bytes(16384));
}

}  // namespace
