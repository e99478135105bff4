#pragma once
// The fixture of the whole-program tests of installation and removal: the built program
// run on an image file with a scratch copy of the program directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "install/testing/scratch_disk.h"

namespace install_testing {

using testing_support::get32;
using testing_support::put32;

constexpr uint32_t kSpt = 63;
constexpr uint32_t kDiskSectors = 300 * 16 * 63;

inline std::vector<uint8_t> slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

class InstallProgram : public ::testing::Test {
protected:
    void SetUp() override {
        setup_ = std::string(VS_DIST_DIR) + "/setup";
        if (access(setup_.c_str(), X_OK) != 0) GTEST_SKIP() << "setup is not built";
        if (!exists(std::string(VS_DIST_DIR) + "/engprof.arh")) GTEST_SKIP() << "the archives are not built";
        prog_ = dir_.file("prog");
        ASSERT_EQ(mkdir(prog_.c_str(), 0755), 0);
        std::string cmd = "cd '" VS_DIST_DIR "' && cp *.arh *.fnt message.* fonts.ini fsc.ini varek.sha256 '" + prog_ +
                          "' && cp '" VS_SOURCE_DIR "/data/setup.ini' '" + prog_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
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
        std::ofstream(dir_.file("product.unp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(unp.data()), std::streamsize(unp.size()));
        std::string cmd = "cd '" + prog_ + "' && rm engprof.arh varek.sha256 && '" + setup_ + "' arh create engprof.arh && '" +
                          setup_ + "' arh add engprof.arh varek.unp ../product.unp --method 2";
        ASSERT_EQ(system(cmd.c_str()), 0);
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
        put32(mbr + 446 + 8, first);
        put32(mbr + 446 + 12, 20000);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        int fd = open(disk().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, image_.data(), image_.size(), 0), ssize_t(image_.size()));
        ASSERT_EQ(ftruncate(fd, off_t(kDiskSectors) * 512), 0);
        close(fd);
    }

    std::string disk() const { return dir_.file("hd.img"); }

    // The first two tracks as they are now.
    std::vector<uint8_t> tracks() const {
        std::vector<uint8_t> data(image_.size());
        int fd = open(disk().c_str(), O_RDONLY);
        if (fd < 0 || pread(fd, data.data(), data.size(), 0) != ssize_t(data.size())) data.clear();
        if (fd >= 0) close(fd);
        return data;
    }

    std::string setup(const std::string& args, int* status, const std::string& env = "",
                      const std::string& input = "") {
        std::string cmd = "cd '" + dir_.path() + "' && " + (input.empty() ? "" : "printf '" + input + "' | ") +
                          env + " '" + setup_ + "' --dir '" + prog_ + "' --disk hd.img --geometry 300/16/63 " +
                          args + " 2>&1" + (input.empty() ? " </dev/null" : "");
        return testing_support::run(cmd, status);
    }

    void set_ini(const std::string& key, const std::string& value) {
        std::string cmd = "sed -i 's/^" + key + " .*/" + key + " = " + value + "/' '" + prog_ + "/setup.ini'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    testing_support::ScratchDir dir_;
    std::string setup_, prog_;
    std::vector<uint8_t> image_;
};

}  // namespace install_testing
