#pragma once
// The fixture of the whole-program tests of installation and removal: the built program
// run on an image file with a scratch copy of the program directory.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "disk/records.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace install_testing {

using test_support::exists;

constexpr uint32_t kSpt = 63;
constexpr uint32_t kDiskSectors = 300 * 16 * 63;

inline std::vector<uint8_t> slurp(const std::string& name) { return test_support::read_file(name); }

// The words of `s` separated by spaces.
inline std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> all;
    test_support::append_words(all, s);
    return all;
}

class InstallProgram : public ::testing::Test {
protected:
    void SetUp() override {
        setup_ = test_support::setup_program();
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        if (!exists(test_support::dist_dir() + "/engprof.arh")) GTEST_SKIP() << "the archives are not built";
        ASSERT_TRUE(dir_.ok());
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(
            prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini", "fsc.ini", "varek.sha256"}));
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                             test_support::read_text(VS_SOURCE_DIR "/data/setup.ini")));
    }

    // Replaces the English professional archive by one built from the demo image: with
    // incompressible bytes behind its font (a body that reaches past sector B+9), or cut
    // to a body of a few bytes.
    void use_product(bool big) {
        std::vector<uint8_t> unp = slurp(std::string(VS_BINARY_DIR) + "/data/varek/engprof/varek.unp");
        ASSERT_GT(unp.size(), 2048u);
        uint32_t seed = 99;
        if (big) {
            for (int i = 0; i < 6000; ++i) unp.push_back(uint8_t((seed = seed * 1103515245u + 12345u) >> 24));
        } else {
            unp.resize(2048 + 64);
        }
        ASSERT_TRUE(test_support::write_file(dir_.file("product.unp"), unp));
        ASSERT_EQ(std::remove((prog_ + "/engprof.arh").c_str()), 0);
        ASSERT_EQ(std::remove((prog_ + "/varek.sha256").c_str()), 0);
        test_support::RunOptions here;
        here.cwd = prog_;
        test_support::RunResult r = test_support::run_setup({"arh", "create", "engprof.arh"}, here);
        ASSERT_EQ(r.status, 0) << r.both();
        r = test_support::run_setup({"arh", "add", "engprof.arh", "varek.unp", "../product.unp", "--method", "2"}, here);
        ASSERT_EQ(r.status, 0) << r.both();
    }
    void use_big_product() { use_product(true); }

    // A disk with an old boot program, one partition at `first`, and a hidden-sector
    // pattern on the first two tracks, so that every byte of them can be told apart.
    void make_disk(uint32_t first = 2048, const char* lilo = nullptr, int defaultTrack = -1) {
        image_.assign(size_t(2 * kSpt) * 512, 0);
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = uint8_t(i * 7 + i / 512);
        uint8_t* mbr = image_.data();
        if (lilo) std::memcpy(mbr + 6, "LILO", 4);
        if (defaultTrack >= 0) mbr[423] = uint8_t(defaultTrack);
        std::memset(mbr + 446, 0, 64);
        mbr[446] = 0x80;
        mbr[446 + 4] = 0x06;
        disk::store32(mbr + 446 + 8, first);
        disk::store32(mbr + 446 + 12, 20000);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        ASSERT_TRUE(test_support::write_file(disk(), image_));
        ASSERT_TRUE(test_support::make_sparse(disk(), uint64_t(kDiskSectors) * 512));
    }

    std::string disk() const { return dir_.file("hd.img"); }

    // The first two tracks as they are now.
    std::vector<uint8_t> tracks() const {
        std::vector<uint8_t> data = slurp(disk());
        if (data.size() < image_.size()) return {};
        data.resize(image_.size());
        return data;
    }

    // setup on the disk with the program directory, `args` split at spaces; `env` holds
    // NAME=VALUE words, `input` is what standard input gives before it ends. Its output
    // and its messages.
    std::string setup(const std::string& args, int* status, const std::string& env = "",
                      const std::string& input = "") {
        std::vector<std::string> argv = {"--dir", prog_, "--disk", "hd.img", "--geometry", "300/16/63"};
        for (const std::string& w : words(args)) argv.push_back(w);
        return setup_with(argv, status, env, input);
    }
    // setup with exactly these arguments, in the scratch directory.
    std::string setup_with(const std::vector<std::string>& argv, int* status, const std::string& env = "",
                           const std::string& input = "") {
        test_support::RunOptions options;
        options.cwd = dir_.path();
        options.env = words(env);
        options.input = input;
        test_support::RunResult r = test_support::run_setup(argv, options);
        *status = r.status;
        return r.both();
    }

    // Sets `key` in the program directory's setup.ini.
    void set_ini(const std::string& key, const std::string& value) {
        std::istringstream in(test_support::read_text(prog_ + "/setup.ini"));
        std::string text;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(key + " ", 0) == 0) line = key + " = " + value;
            text += line + "\n";
        }
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini", text));
    }

    test_support::ScratchDir dir_;
    std::string setup_, prog_;
    std::vector<uint8_t> image_;
};

}  // namespace install_testing
