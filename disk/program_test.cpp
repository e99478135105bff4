// The disks command of the built program, as a script would call it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        // In 512-byte sectors these are 131072, 65536 and 2880; odd.img is no whole number of
        // sectors.
        for (auto [name, bytes] : {std::pair{"a.img", 64ll << 20}, {"b.img", 32ll << 20},
                                   {"f.img", 1474560ll}, {"odd.img", 1000000ll}})
            ASSERT_TRUE(test_support::make_sparse(dir_ + "/" + name, uint64_t(bytes)));
        // A program directory of its own, so that no demo disk lands in the build.
        prog_ = scratch_.subdir("prog");
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
    }
    // Output and errors together, as a user sees them; the words split at spaces.
    std::string setup(const std::string& args, int* status) {
        // The program directory is passed apart from the working directory set below: relative
        // image names in args resolve in dir_, while the demo disk goes to prog_.
        std::vector<std::string> argv{"--dir", prog_};
        test_support::append_words(argv, args);
        test_support::RunOptions options;
        options.cwd = dir_;
        const test_support::RunResult r = test_support::run_setup(argv, options);
        *status = r.status;
        // Errors follow all the output, whatever order they were written in.
        return r.out + r.err;
    }
    test_support::ScratchDir scratch_{"disks_program"};
    std::string dir_, prog_;
};

TEST_F(ProgramTest, DisksAsJson) {
    int status;
    std::string out = setup("--disk a.img --disk b.img --floppy f.img disks --json", &status);
    ASSERT_EQ(status, 0) << out;
    // Cylinders are rounded down: 131072 / (16 x 63) gives 130, though 130 x 1008 is only 131040.
    // The total keeps the full sector count. BIOS number 128 is 80h, the first hard disk.
    EXPECT_NE(out.find("{\"index\": 0, \"bios\": 128, \"cylinders\": 130, \"heads\": 16, "
                       "\"sectors\": 63, \"total\": 131072, \"edd\": true, "
                       "\"model\": \"VIRTUAL DISK a.img\""),
              std::string::npos) << out;
    EXPECT_NE(out.find("{\"index\": 1, \"bios\": 129, \"cylinders\": 65, \"heads\": 16, "
                       "\"sectors\": 63, \"total\": 65536, \"edd\": true, "
                       "\"model\": \"VIRTUAL DISK b.img\""),
              std::string::npos) << out;
    // The diskette has no disk index, hence null, and BIOS number 0; 80 x 2 x 18 = 2880 sectors.
    EXPECT_NE(out.find("{\"index\": null, \"bios\": 0, \"cylinders\": 80, \"heads\": 2, "
                       "\"sectors\": 18, \"total\": 2880"),
              std::string::npos) << out;
}

TEST_F(ProgramTest, OlderDiskAndRefusals) {
    // The exit status tells the outcomes apart: 0 for a listing, 1 for an image that cannot be
    // attached, 2 for a bad option. In the first row the given geometry sets the size: 100 x 16 x
    // 63 = 100800 sectors, about 49 MiB, although a.img holds 131072.
    const struct {
        const char* args;
        int status;
        std::vector<const char*> says;
    } cases[] = {
        {"--disk a.img --no-edd --geometry 100/16/63 disks", 0,
         {"0     80h        100    16      63     100800       49 no ", "A:    no diskette drive"}},
        {"--disk a.img --floppy odd.img disks", 1, {"odd.img: 1000000 bytes is not a diskette size"}},
        {"--disk a.img disks --verbose", 2, {"unknown option '--verbose'"}},
    };
    for (const auto& c : cases) {
        int status;
        const std::string out = setup(c.args, &status);
        EXPECT_EQ(status, c.status) << c.args << "\n" << out;
        for (const char* text : c.says) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
}

TEST_F(ProgramTest, DemoDiskWithoutDisks) {
    int status;
    std::string out = setup("disks --json", &status);
    ASSERT_EQ(status, 0) << out;
    // 4194304 sectors of 512 bytes are 2 GiB.
    EXPECT_NE(out.find("\"total\": 4194304, \"edd\": true, \"model\": \"VIRTUAL DISK demo.img\""),
              std::string::npos) << out;
    // The image must appear in the directory given with --dir, not in the working directory the
    // program was started from.
    EXPECT_EQ(access((prog_ + "/demo.img").c_str(), F_OK), 0);
}

}  // namespace
