// The picture rules of the weapon art on plain pixel arrays: alpha clean-up, the reddish
// edge fade, premultiplication, the brightened variant, mip levels and the file path.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/weapon_art.h"

namespace keldor {
namespace {

// Packs four channel values into one 32-bit pixel, alpha in the top byte and blue in the bottom.
// For example, Argb(128, 255, 128, 0) is 0x80FF8000. Each argument must fit in a byte or it spills
// into the next channel.
std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

std::uint32_t AlphaOf(std::uint32_t p) { return p >> 24; }

// Cleans a single pixel in place with no variant buffer and no tone table, so only the
// main-picture rules apply.
std::uint32_t CleanOne(std::uint32_t pixel) {
    CleanPicturePixels(&pixel, 1, nullptr, nullptr);
    return pixel;
}

struct AlphaCase {
    const char* name;
    std::uint32_t a, r, g, b;
    std::uint32_t expectedAlpha;
};

class CleanAlpha : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(CleanAlpha, KeepsDropsOrFadesTheAlpha) {
    const AlphaCase& c = GetParam();
    EXPECT_EQ(AlphaOf(CleanOne(Argb(c.a, c.r, c.g, c.b))), c.expectedAlpha) << c.name;
}

// The expected alphas show the rules. Alpha below 6 drops to 0. A reddish pixel, with red more
// than 26 above both green and blue and alpha below 80, fades. The faded values match (a * a + 40)
// / 80 from the last case's note: 40 gives 1640 / 80 = 20, and 79 gives 6281 / 80 = 78.
INSTANTIATE_TEST_SUITE_P(
    Rules, CleanAlpha,
    ::testing::Values(
        AlphaCase{"a5_dropped", 5, 90, 90, 90, 0},
        AlphaCase{"a6_kept", 6, 90, 90, 90, 6},
        AlphaCase{"a0_stays_0", 0, 255, 255, 255, 0},
        AlphaCase{"reddish_edge_faded", 40, 200, 100, 100, 20},
        AlphaCase{"red_not_ahead_of_green", 40, 200, 180, 100, 40},
        AlphaCase{"red_not_ahead_of_blue", 40, 200, 100, 180, 40},
        AlphaCase{"red_exactly_26_ahead_kept", 40, 126, 100, 100, 40},
        AlphaCase{"red_27_ahead_faded", 40, 127, 100, 100, 20},
        AlphaCase{"alpha_80_not_faint", 80, 200, 100, 100, 80},
        AlphaCase{"alpha_79_faded", 79, 200, 100, 100, 78},
        AlphaCase{"faint_reddish_a6", 6, 255, 0, 0, 0}),  // (36 + 40) / 80 = 0
    [](const auto& info) { return std::string(info.param.name); });

// Colour bytes are premultiplied with rounding: 128 * 128 / 255 = 64.25 gives 64, and 255 * 128 /
// 255 gives 128. Alpha 255 leaves every channel as it was.
TEST(CleanPicture, PremultipliesWithRounding) {
    EXPECT_EQ(CleanOne(Argb(128, 255, 128, 0)), Argb(128, 128, 64, 0));
    EXPECT_EQ(CleanOne(Argb(255, 12, 34, 56)), Argb(255, 12, 34, 56));
    // A faded reddish pixel is premultiplied with its new alpha: 200 * 20 / 255 = 15.7.
    EXPECT_EQ(CleanOne(Argb(40, 200, 100, 100)), Argb(20, 16, 8, 8));
    // A dropped pixel loses its colour as well.
    EXPECT_EQ(CleanOne(Argb(5, 255, 255, 255)), 0u);
}

// The result is true only when some pixel still has alpha after clean-up. One non-reddish pixel at
// exactly 6 is enough.
TEST(CleanPicture, VisibleOnlyWhenSomePixelKeepsAlpha) {
    std::vector<std::uint32_t> faint = {Argb(5, 255, 255, 255), Argb(0, 9, 9, 9),
                                        Argb(6, 255, 0, 0)};  // the last fades to 0
    EXPECT_FALSE(CleanPicturePixels(faint.data(), 3, nullptr, nullptr));
    std::vector<std::uint32_t> one = {Argb(5, 1, 1, 1), Argb(6, 1, 1, 1)};
    EXPECT_TRUE(CleanPicturePixels(one.data(), 2, nullptr, nullptr));
}

// The loop checks that the whole table never falls and never drops below the identity, so no toned
// channel is darker than its original.
TEST(VariantTone, EndsAndSpotValues) {
    const ToneTable t = MakeVariantToneTable();
    EXPECT_EQ(t.values[0], 0);
    EXPECT_EQ(t.values[255], 255);
    EXPECT_EQ(t.values[1], 7);
    EXPECT_EQ(t.values[64], 105);
    EXPECT_EQ(t.values[128], 164);
    EXPECT_EQ(t.values[200], 218);
    for (int i = 1; i < 256; ++i) {
        EXPECT_GE(t.values[i], t.values[i - 1]) << i;
        EXPECT_GE(t.values[i], i) << "the curve brightens: " << i;
    }
}

TEST(VariantTone, VariantPixelsAreTonedThenPremultiplied) {
    const ToneTable t = MakeVariantToneTable();
    std::vector<std::uint32_t> pixels = {Argb(255, 64, 128, 200), Argb(40, 200, 100, 100),
                                         Argb(3, 200, 200, 200)};
    // The marker makes any variant pixel the clean-up failed to write show up as a mismatch.
    std::vector<std::uint32_t> variant(3, 0xDEADBEEF);
    ASSERT_TRUE(CleanPicturePixels(pixels.data(), 3, variant.data(), &t));
    // Alpha 255 needs no premultiplying, so this is just T[64] = 105, T[128] = 164 and T[200] =
    // 218.
    EXPECT_EQ(variant[0], Argb(255, 105, 164, 218));
    // Alpha follows the original colours' edge rule (20), the colours are toned: T[200] =
    // 218 -> (218 * 20 + 127) / 255 = 17; T[100] premultiplied likewise.
    const std::uint32_t t100 = (t.values[100] * 20u + 127u) / 255u;
    EXPECT_EQ(variant[1], Argb(20, 17, t100, t100));
    EXPECT_EQ(variant[2], 0u);
    // The main picture is untouched by the variant.
    EXPECT_EQ(pixels[0], Argb(255, 64, 128, 200));
}

// The expected levels fit 1 + floor(log2 of the longer side), capped at 4. So 5 and 7 give 3, 3
// gives 2, and 16 or 1024 give 4.
TEST(PictureMips, LevelsByLongerSide) {
    struct Case {
        std::uint32_t w, h, levels;
    };
    const Case cases[] = {{1, 1, 1},   {2, 2, 2},     {4, 4, 3},       {8, 8, 4},
                          {1024, 1024, 4}, {2, 1, 2}, {1, 5, 3},       {3, 3, 2},
                          {7, 1, 3},   {1, 16, 4},    {1025, 1, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(PictureMipLevels(c.w, c.h), c.levels) << c.w << "x" << c.h;
    }
}

// The path is the folder as given, the art folder name, the id in plain decimal, then ".png". A
// null folder fails.
TEST(ArtPath, FolderAndPlainDecimalId) {
    wchar_t path[kArtPathCapacity];
    ASSERT_TRUE(FormatArtPath(L"C:\\Games\\GTA SA\\", 31, path));
    EXPECT_EQ(std::wstring(path), L"C:\\Games\\GTA SA\\KELDOR.Wheel.Art\\31.png");
    ASSERT_TRUE(FormatArtPath(L"D:\\", 0, path));
    EXPECT_EQ(std::wstring(path), L"D:\\KELDOR.Wheel.Art\\0.png");
    ASSERT_TRUE(FormatArtPath(L"D:\\", 46, path));
    EXPECT_EQ(std::wstring(path), L"D:\\KELDOR.Wheel.Art\\46.png");
    EXPECT_FALSE(FormatArtPath(nullptr, 1, path));
}

TEST(ArtPath, LongestPathThatFitsIs259Characters) {
    const std::wstring tail = L"KELDOR.Wheel.Art\\31.png";  // 23 characters
    // The prefix is 3 + 232 + 1 = 236 characters, so with the 23-character tail the path is
    // exactly 259.
    const std::wstring fits = L"C:\\" + std::wstring(259 - 23 - 4, L'a') + L"\\";
    ASSERT_EQ(fits.size() + tail.size(), 259u);
    wchar_t path[kArtPathCapacity];
    ASSERT_TRUE(FormatArtPath(fits.c_str(), 31, path));
    EXPECT_EQ(std::wstring(path), fits + tail);

    // One character more, 260 in all, is refused, and the output is left as an empty string rather
    // than a partial path.
    const std::wstring tooLong = L"C:\\" + std::wstring(259 - 23 - 3, L'a') + L"\\";
    EXPECT_FALSE(FormatArtPath(tooLong.c_str(), 31, path));
    EXPECT_EQ(path[0], L'\0');
}

}  // namespace
}  // namespace keldor
