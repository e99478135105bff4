// Fitting a font file into the font area of a product image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "install/install.h"
#include "tests/support/scratch.h"

namespace {

struct FontCase {
    const char* name;
    int area;         // bytes between the markers; -1: no "fONt" behind "FonT"
    int fileBytes;    // 0: no file
    bool fitted;
    install::FontFit result;
    bool named = true;  // the file is named at all
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class FitFont : public ::testing::TestWithParam<FontCase> {};

TEST_P(FitFont, CopiesTheCharactersTheAreaHolds) {
    const FontCase& c = GetParam();
    test_support::ScratchDir dir("fitfont");
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.file("f.fnt");
    std::vector<uint8_t> font(4096);
    for (size_t i = 0; i < font.size(); ++i) font[i] = uint8_t(i / 16);  // byte = its character
    font.resize(size_t(c.fileBytes));
    if (c.fileBytes) {
        ASSERT_TRUE(test_support::write_file(file, font));
    }

    // A "fONt" in front of the area must not count; one inside the product's own bytes
    // behind the area neither.
    std::vector<uint8_t> image(3000, 0xEE);
    std::memcpy(&image[100], "fONt", 4);
    std::memcpy(&image[2000], "FonT", 4);
    const size_t start = 2004;
    if (c.area >= 0) {
        image.resize(start + size_t(c.area) + 200, 0xEE);
        std::memcpy(&image[start + size_t(c.area)], "fONt", 4);
        std::memcpy(&image[start + size_t(c.area) + 100], "fONt", 4);
    }
    const std::vector<uint8_t> before = image;
    const install::FontFit result = install::fit_font_file(image.data(), uint32_t(image.size()), c.named ? file.c_str() : "");
    EXPECT_EQ(result == install::FontFit::kFitted, c.fitted);
    EXPECT_EQ(result, c.result);
    if (!c.fitted) {
        EXPECT_EQ(image, before);
    } else if (c.area == 3584) {
        for (int ch = 32; ch < 256; ++ch) ASSERT_EQ(image[start + size_t(ch - 32) * 16], ch);
    } else {
        for (int ch = 32; ch < 176; ++ch) ASSERT_EQ(image[start + size_t(ch - 32) * 16], ch);
        for (int ch = 224; ch < 256; ++ch) ASSERT_EQ(image[start + 2304 + size_t(ch - 224) * 16], ch);
    }
    if (c.fitted) {
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + start, before.begin()));
        EXPECT_TRUE(std::equal(image.begin() + start + c.area, image.end(), before.begin() + start + c.area));
    }
}

const FontCase kFontCases[] = {
    {"FullArea", 3584, 4096, true, install::FontFit::kFitted},
    {"ShortAreaSkipsLineDrawing", 2816, 4096, true, install::FontFit::kFitted},
    {"OtherAreaSize", 3000, 4096, false, install::FontFit::kBadArea},
    {"FileOneByteShort", 3584, 4095, false, install::FontFit::kShort},
    {"NoFile", 3584, 0, false, install::FontFit::kUnreadable},
    {"NoEndMarker", -1, 4096, false, install::FontFit::kNoArea},
    // No font chosen: the built-in one stays, whatever the image holds.
    {"NoneChosen", 3584, 4096, false, install::FontFit::kNotChosen, false},
    {"NoneChosenOtherAreaSize", 3000, 4096, false, install::FontFit::kNotChosen, false},
};

INSTANTIATE_TEST_SUITE_P(Areas, FitFont, ::testing::ValuesIn(kFontCases),
                         [](const ::testing::TestParamInfo<FontCase>& i) { return std::string(i.param.name); });

}  // namespace
