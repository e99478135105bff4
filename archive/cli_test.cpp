/*
 * Drives the `arh` command inside the test process, from words as a user would type them to exit
 * status, captured output and the bytes left on disk. The fixture's run() does this for each test,
 * and the tests chain several calls on one archive, so their steps depend on order. Status 1
 * stands for an operation that failed and 2 for wrong usage. After refused commands the archive is
 * compared byte for byte, since a failure must leave it as it was.
 */
#include "archive/arh_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_test.h"
#include "tests/support/scripted_port.h"

namespace {

using namespace test_support;

class ArhCli : public ScratchTest {
protected:
    // `args` is taken by value because "arh" is inserted in front. Callers leave `out` or `err`
    // null when they don't care about the text.
    int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
        args.insert(args.begin(), "arh");
        test_support::ScriptedPort user;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int r = cli::run_command_words(archive::arh_command, args, user);
        // Buffered printf output has to reach the captured stream before it is read back.
        std::fflush(stdout);
        // Both captures are ended even if nobody wants the text, because GoogleTest allows only
        // one capture of a stream at a time and the next run() starts new ones.
        std::string o = testing::internal::GetCapturedStdout();
        std::string e = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        if (err) *err = e;
        return r;
    }
};

TEST_F(ArhCli, BuildListExtract) {
    // Mixed case on purpose: the file layer would lower-case a new name, and the test wants it
    // kept.
    std::string arh = path("Manual.ARH");
    write_file(path("a.txt"), text_bytes(5000));
    write_file(path("b.bin"), random_bytes(777, 1));
    write_file(path("empty"), {});
    ASSERT_EQ(run({"create", arh}), 0);
    EXPECT_TRUE(std::filesystem::exists(arh)) << "the name is kept as given";
    ASSERT_EQ(run({"add", arh, "a.txt", path("a.txt"), "--method", "1"}), 0);
    ASSERT_EQ(run({"add", arh, "b.bin", path("b.bin"), "--method", "0"}), 0);
    ASSERT_EQ(run({"add", "--method", "2", arh, "empty", path("empty")}), 0);
    // Taken after the last successful add, to show that the two refused commands below change
    // nothing.
    const Bytes before = read_file(arh);
    std::string err;
    EXPECT_EQ(run({"add", arh, "a.txt", path("b.bin")}, nullptr, &err), 1) << "a second member of that name";
    EXPECT_NE(err.find("--replace"), std::string::npos) << err;
    EXPECT_EQ(read_file(arh), before);
    EXPECT_EQ(run({"create", arh}, nullptr, &err), 1) << "over an existing file";
    EXPECT_NE(err.find("--force"), std::string::npos) << err;
    EXPECT_EQ(read_file(arh), before);

    std::string out;
    ASSERT_EQ(run({"list", arh}, &out), 0);
    ASSERT_EQ(out.substr(0, out.find('\n')), "index name method packed unpacked offset");
    out.erase(0, out.find('\n') + 1);
    // The expected packed size is read from the archive itself: the header takes 12 bytes, and the
    // size starts at byte 20 of the entry, low byte first. The offset 108 is 12 + 3 * 32, the end
    // of a directory with three entries.
    EXPECT_EQ(out.substr(0, out.find('\n')), "0 a.txt 1 " +
              std::to_string(read_file(arh)[12 + 20] | read_file(arh)[12 + 21] << 8) +
              " 5000 108");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
    // The leading newline ties the match to the start of a row; it works because row 0 stands
    // before it.
    EXPECT_NE(out.find("\n1 b.bin 0 777 777 "), std::string::npos);
    // An empty member still takes 4 bytes with method 2, which writes the unpacked size even when
    // there is no data.
    EXPECT_NE(out.find("\n2 empty 2 4 0 "), std::string::npos);

    ASSERT_EQ(run({"list", arh, "--json"}, &out), 0);
    EXPECT_EQ(out.front(), '[');
    EXPECT_NE(out.find("{\"index\": 1, \"name\": \"b.bin\", \"method\": 0, \"packed\": 777, "
                       "\"unpacked\": 777, \"offset\": "),
              std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 3);

    ASSERT_EQ(run({"extract", arh, "a.txt", "-o", path("a.out")}), 0);
    EXPECT_EQ(read_file(path("a.out")), text_bytes(5000));
    ASSERT_EQ(run({"extract", arh, "b.bin", "-o", path("b.out")}), 0);
    EXPECT_EQ(read_file(path("b.out")), random_bytes(777, 1));
    ASSERT_EQ(run({"extract", arh, "empty", "-o", path("e.out")}), 0);
    // Checked apart from the size, since an empty member must still produce a file.
    EXPECT_TRUE(std::filesystem::exists(path("e.out")));
    EXPECT_EQ(read_file(path("e.out")).size(), 0u);
}

TEST_F(ArhCli, PackAndUnpack) {
    Bytes data = text_bytes(20000);
    write_file(path("track"), data);
    ASSERT_EQ(run({"pack", path("track"), path("HDFT00.BIN")}), 0);
    EXPECT_TRUE(std::filesystem::exists(path("HDFT00.BIN")));
    Bytes raw = read_file(path("HDFT00.BIN"));
    // An ASSERT, so that a short file ends the test before raw[0] is read.
    ASSERT_GE(raw.size(), 10u);
    EXPECT_EQ(raw[0], 0x55);
    ASSERT_EQ(run({"unpack", path("HDFT00.BIN"), path("back")}), 0);
    EXPECT_EQ(read_file(path("back")), data);

    std::string err;
    // The missing directory makes creating OUT fail, and the message must carry the name of the
    // running subcommand.
    EXPECT_EQ(run({"pack", path("track"), path("no/dir/n.bin")}, nullptr, &err), 1);
    EXPECT_NE(err.find("setup: arh pack: "), std::string::npos) << err;
}

TEST_F(ArhCli, FailuresAndUsage) {
    std::string arh = path("x.arh");
    ASSERT_EQ(run({"create", arh}), 0);
    write_file(path("src"), {1, 2, 3});
    // Thirteen bytes whose second 32-bit field claims 9 members. Their directory would end at 12 +
    // 9 * 32 = 300, far beyond the file.
    write_file(path("junk.arh"), Bytes{0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1});
    write_file(path("notpacked"), Bytes(40, 7));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 1 cases get as far as their handler; status 2 cases are turned away while the words
    // are parsed. The 16-character name is one over the limit, for adding and extracting alike.
    const Case cases[] = {
        {{"list", path("missing.arh")}, 1},
        {{"list", path("junk.arh")}, 1},
        {{"extract", path("junk.arh"), "a"}, 1},
        {{"extract", arh, "absent"}, 1},
        {{"add", arh, "sixteen-chars-xx", path("src")}, 1},
        {{"extract", arh, "sixteen-chars-xx"}, 1},
        {{"add", arh, "", path("src")}, 1},
        {{"add", arh, "n", path("no-source")}, 1},
        {{"add", path("missing.arh"), "n", path("src")}, 1},
        {{"add", path("junk.arh"), "n", path("src")}, 1},
        {{"create", path("no/dir/x.arh")}, 1},
        {{"unpack", path("notpacked"), path("o")}, 1},
        {{"unpack", path("missing"), path("o")}, 1},
        {{"pack", path("missing"), path("o")}, 1},
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"create"}, 2},
        {{"create", "a", "b"}, 2},
        {{"add", arh, "n"}, 2},
        {{"add", arh, "n", path("src"), "--method", "3"}, 2},
        {{"add", arh, "n", path("src"), "--method"}, 2},
        {{"list", arh, "--bogus"}, 2},
        {{"list", arh, "-o", "x"}, 2},
        {{"extract", arh, "n", "-o"}, 2},
        {{"pack", path("src")}, 2},
        {{"unpack"}, 2},
    };
    for (const Case& c : cases) {
        std::string err, joined;
        for (auto& a : c.args) joined += a + " ";
        EXPECT_EQ(run(c.args, nullptr, &err), c.status) << joined;
        // rfind with position 0 tests only the start of the text, so this demands the prefix.
        EXPECT_EQ(err.rfind("setup: arh", 0), 0u) << joined << err;
        // A failed operation prints exactly one line; usage errors aren't held to that.
        if (c.status == 1) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << joined;
        }
    }
    // Nothing above changed the archive.
    EXPECT_EQ(read_file(arh), Bytes(12, 0));
    EXPECT_EQ(read_file(path("junk.arh")).size(), 13u);
}

TEST_F(ArhCli, JsonEscapesNames) {
    std::string arh = path("j.arh");
    write_file(path("src"), {1});
    ASSERT_EQ(run({"create", arh}), 0);
    ASSERT_EQ(run({"add", arh, "q\"b\\\x01\xe9", path("src")}), 0);
    std::string out;
    ASSERT_EQ(run({"list", arh, "--json"}, &out), 0);
    EXPECT_NE(out.find("\"name\": \"q\\\"b\\\\\\u0001\\u00e9\""), std::string::npos) << out;
}

TEST_F(ArhCli, ReplaceKeepsTheOrderAndForceStartsAfresh) {
    std::string arh = path("r.arh");
    write_file(path("one"), text_bytes(3000));
    write_file(path("two"), random_bytes(500, 3));
    write_file(path("new"), text_bytes(100));
    ASSERT_EQ(run({"create", arh}), 0);
    ASSERT_EQ(run({"add", arh, "one", path("one"), "--method", "1"}), 0);
    ASSERT_EQ(run({"add", arh, "two", path("two"), "--method", "0"}), 0);
    // No --method here, so the new data gets the default 2. The row "0 one 2" below thus proves
    // both the kept position and the new content.
    ASSERT_EQ(run({"add", arh, "one", path("new"), "--replace"}), 0);
    std::string out;
    ASSERT_EQ(run({"list", arh}, &out), 0);
    EXPECT_NE(out.find("\n0 one 2 "), std::string::npos) << out;
    EXPECT_NE(out.find("\n1 two 0 500 500 "), std::string::npos) << out;
    // The heading is still in `out` this time, so two members make three lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    ASSERT_EQ(run({"extract", arh, "one", "-o", path("o1")}), 0);
    EXPECT_EQ(read_file(path("o1")), text_bytes(100));
    ASSERT_EQ(run({"extract", arh, "two", "--output", path("o2")}), 0);
    EXPECT_EQ(read_file(path("o2")), random_bytes(500, 3));
    // The temporary file must be gone, having been renamed over the archive.
    EXPECT_FALSE(std::filesystem::exists(arh + ".new~"));

    ASSERT_EQ(run({"create", "--force", arh}), 0);
    EXPECT_EQ(read_file(arh), Bytes(12, 0));
    std::string err;
    EXPECT_EQ(run({"list", path("one")}, nullptr, &err), 1);
    EXPECT_NE(err.find("not an archive"), std::string::npos) << err;
}

}  // namespace
