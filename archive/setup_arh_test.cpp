// The built program: an archive made with `setup arh` lists and extracts every member
// bit for bit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/test_util.h"

namespace {

using namespace arh_test;

class SetupArh : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        if (::access(setup_.c_str(), X_OK) != 0) GTEST_SKIP() << setup_ << " is not built";
    }

    // Runs setup with the arguments; stdout goes to `out`.
    int run(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::string out_path = path("stdout.txt"), in_path = path("stdin.txt");
        write_bytes(in_path, {});
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in_fd = ::open(in_path.c_str(), O_RDONLY);  // nothing to read on stdin
            if (fd < 0 || in_fd < 0) ::_exit(127);
            ::dup2(fd, 1);
            ::dup2(in_fd, 0);
            std::vector<char*> argv;
            std::vector<std::string> all = {setup_};
            all.insert(all.end(), args.begin(), args.end());
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(setup_.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (out) {
            Bytes b = read_bytes(out_path);
            out->assign(b.begin(), b.end());
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string setup_ = VS_DIST_DIR "/setup";
};

TEST_F(SetupArh, BuildsListsAndExtractsEveryMember) {
    struct Member {
        std::string name;
        int method;
        Bytes data;
    };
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
        write_bytes(path("src"), m.data);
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
        std::string line = std::to_string(i) + " " + m.name + " " + std::to_string(m.method) + " ";
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
        EXPECT_NE(json.find("\"name\": \"" + m.name + "\""), std::string::npos) << m.name;
        std::string out = path("out." + std::to_string(i));
        ASSERT_EQ(run({"arh", "extract", arh, m.name, "-o", out}), 0) << m.name;
        EXPECT_EQ(read_bytes(out), m.data) << m.name;
    }
    EXPECT_EQ(run({"arh", "extract", arh, "missing"}), 1);
    EXPECT_EQ(run({"arh", "list"}), 2);

    write_bytes(path("track"), text_bytes(16384));
    ASSERT_EQ(run({"arh", "pack", path("track"), path("hdft00.bin")}), 0);
    ASSERT_EQ(run({"arh", "unpack", path("hdft00.bin"), path("track.out")}), 0);
    EXPECT_EQ(read_bytes(path("track.out")), text_bytes(16384));
}

}  // namespace
