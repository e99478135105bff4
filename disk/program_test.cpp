// The disks command of the built program, as a script would call it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char line[1024];
    while (p && fgets(line, sizeof line, p)) out += line;
    *status = p ? pclose(p) : -1;
    return out;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/disks_programXXXXXX";
        dir_ = mkdtemp(tmpl);
        for (auto [name, bytes] : {std::pair{"a.img", 64ll << 20}, {"b.img", 32ll << 20},
                                   {"f.img", 1474560ll}, {"odd.img", 1000000ll}}) {
            int fd = ::open((dir_ + "/" + name).c_str(), O_RDWR | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, bytes), 0);
            ::close(fd);
        }
        // A program directory of its own, so that no demo disk lands in the build.
        prog_ = dir_ + "/prog";
        ASSERT_EQ(system(("mkdir '" + prog_ + "'").c_str()), 0);
        setup_ = std::string(VS_DIST_DIR) + "/setup";
        if (access(setup_.c_str(), X_OK) != 0) GTEST_SKIP() << "setup is not built";
    }
    void TearDown() override { (void)!system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string setup(const std::string& args, int* status) {
        return run("cd '" + dir_ + "' && '" + setup_ + "' --dir '" + prog_ + "' " + args + " 2>&1",
                   status);
    }
    std::string dir_, prog_, setup_;
};

TEST_F(ProgramTest, DisksAsJson) {
    int status;
    std::string out = setup("disks --disk a.img --disk b.img --floppy f.img --json", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("{\"index\": 0, \"bios\": 128, \"cylinders\": 130, \"heads\": 16, "
                       "\"sectors\": 63, \"total\": 131072, \"edd\": true, "
                       "\"model\": \"VIRTUAL DISK a.img\""),
              std::string::npos) << out;
    EXPECT_NE(out.find("{\"index\": 1, \"bios\": 129, \"cylinders\": 65, \"heads\": 16, "
                       "\"sectors\": 63, \"total\": 65536, \"edd\": true, "
                       "\"model\": \"VIRTUAL DISK b.img\""),
              std::string::npos) << out;
    EXPECT_NE(out.find("{\"index\": null, \"bios\": 0, \"cylinders\": 80, \"heads\": 2, "
                       "\"sectors\": 18, \"total\": 2880"),
              std::string::npos) << out;
}

TEST_F(ProgramTest, OlderDiskAndRefusals) {
    int status;
    std::string out = setup("--disk a.img --no-edd --geometry 100/16/63 disks", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("0     80h        100    16      63     100800       49 no "),
              std::string::npos) << out;
    EXPECT_NE(out.find("A:    no diskette drive"), std::string::npos) << out;

    out = setup("--disk a.img --floppy odd.img disks", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("odd.img: 1000000 bytes is not a diskette size"), std::string::npos) << out;

    out = setup("--disk a.img disks --verbose", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << out;
    EXPECT_NE(out.find("unknown option '--verbose'"), std::string::npos) << out;
}

TEST_F(ProgramTest, DemoDiskWithoutDisks) {
    int status;
    std::string out = setup("disks --json", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\"total\": 4194304, \"edd\": true, \"model\": \"VIRTUAL DISK demo.img\""),
              std::string::npos) << out;
    EXPECT_EQ(access((prog_ + "/demo.img").c_str(), F_OK), 0);
}

}  // namespace
