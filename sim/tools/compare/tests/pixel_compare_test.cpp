// The comparison of two screenshot folders: the figures per pair, the tolerance, pairing by
// name, and the command-line tool's verdict and exit status.
#include "pixel_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/common/png_writer.h"

namespace keldor_compare {
namespace {

namespace fs = std::filesystem;

RgbaImage Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    RgbaImage image{w, h, {}};
    for (int i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
    return image;
}

void Set(RgbaImage& image, int x, int y, int channel, std::uint8_t value) {
    image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + channel] = value;
}

TEST(PixelCompare, CountsPixelsBeyondTheThresholdAndTheLargestDifferencePerChannel) {
    const RgbaImage a = Solid(10, 10, 100, 100, 100);
    RgbaImage b = a;
    Set(b, 0, 0, 0, 102);  // red by exactly the threshold: not beyond
    Set(b, 1, 0, 1, 97);   // green by 3
    Set(b, 2, 5, 2, 160);  // blue by 60
    Set(b, 2, 5, 3, 254);  // the same pixel's alpha by 1
    const PixelStats s = ComparePixels(a, b, 2);
    EXPECT_EQ(s.pixels, 100u);
    EXPECT_EQ(s.beyond, 2u);
    EXPECT_EQ(s.maxDifference[0], 2);
    EXPECT_EQ(s.maxDifference[1], 3);
    EXPECT_EQ(s.maxDifference[2], 60);
    EXPECT_EQ(s.maxDifference[3], 1);
    EXPECT_EQ(s.Largest(), 60);
    EXPECT_DOUBLE_EQ(s.ShareBeyond(), 0.02);
    const PixelStats same = ComparePixels(a, a, 0);
    EXPECT_EQ(same.beyond, 0u);
    EXPECT_EQ(same.Largest(), 0);
}

TEST(PixelCompare, JudgesTheShareBeyondTheThresholdAndTheLargestDifference) {
    PixelStats s;
    s.pixels = 10000;
    struct Case {
        std::uint64_t beyond;
        int largest;
        Tolerance tolerance;
        bool within;
        const char* reason;
    };
    const Case cases[] = {
        {10, 40, {2, 0.001, 255}, true, ""},              // 0.1 %: exactly the share allowed
        {11, 40, {2, 0.001, 255}, false, "0.1100 %"},     // one pixel more
        {0, 64, {2, 0.001, 64}, true, ""},
        {0, 65, {2, 0.001, 64}, false, "differs by 65"},  // one pixel far off is enough
        {0, 0, {0, 0.0, 0}, true, ""},                    // identical images under the strictest
    };
    for (const Case& c : cases) {
        s.beyond = c.beyond;
        s.maxDifference[0] = c.largest;
        std::string why;
        EXPECT_EQ(WithinTolerance(s, c.tolerance, why), c.within) << c.beyond << " beyond, largest " << c.largest;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// A disc of white on black whose edge fades out over `feather` pixels on each side, as the
// wheel's rounded shapes are drawn; `noise` adds -1, 0 or +1 to each channel in a fixed pattern,
// the rounding another device may do differently.
RgbaImage FeatheredDisc(float feather, bool noise) {
    constexpr int size = 120;
    constexpr float radius = 40.0f;
    RgbaImage image{size, size, {}};
    std::uint32_t seed = 0x2545F491u;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x - size / 2 + 0.25f, y - size / 2 + 0.4f) - radius;
            const float alpha = std::clamp((feather - d) / (2.0f * feather), 0.0f, 1.0f);
            const int level = static_cast<int>(std::lround(alpha * 200.0f)) + 20;
            std::uint8_t channels[3];
            for (std::uint8_t& c : channels) {
                seed = seed * 1664525u + 1013904223u;
                const int jitter = noise ? static_cast<int>(seed >> 30) % 3 - 1 : 0;
                c = static_cast<std::uint8_t>(level + jitter);
            }
            image.rgba.insert(image.rgba.end(), {channels[0], channels[1], channels[2], 255});
        }
    }
    return image;
}

TEST(PixelCompare, TheDefaultToleranceSeesAFeatherTwoPercentWiderButNotRounding) {
    const Tolerance tolerance = DefaultTolerance();
    const RgbaImage normal = FeatheredDisc(0.65f, false);
    std::string why;
    const PixelStats rounding = ComparePixels(normal, FeatheredDisc(0.65f, true), tolerance.threshold);
    EXPECT_EQ(rounding.Largest(), 1);
    EXPECT_TRUE(WithinTolerance(rounding, tolerance, why)) << why;
    const PixelStats wider = ComparePixels(normal, FeatheredDisc(0.65f * 1.02f, false), tolerance.threshold);
    EXPECT_LE(wider.Largest(), 3);  // a small change: two or three levels at most
    EXPECT_FALSE(WithinTolerance(wider, tolerance, why)) << wider.beyond << " pixels beyond";
    // A tolerance that took two levels for rounding would not see it.
    const Tolerance looser{2, 0.001, 255};
    EXPECT_TRUE(WithinTolerance(ComparePixels(normal, FeatheredDisc(0.65f * 1.02f, false), looser.threshold), looser,
                                why))
        << why;
    // The feather changed on top of the rounding is still seen.
    const PixelStats both = ComparePixels(FeatheredDisc(0.65f, true), FeatheredDisc(0.65f * 1.02f, false),
                                          tolerance.threshold);
    EXPECT_FALSE(WithinTolerance(both, tolerance, why)) << both.beyond << " pixels beyond";
}

// A folder of screenshots written by the stand-in device's encoder.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("keldor_compare_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "a");
        fs::create_directories(root_ / "b");
    }
    void TearDown() override { fs::remove_all(root_); }

    void Write(const char* side, const char* name, const RgbaImage& image) {
        std::vector<std::uint32_t> argb(static_cast<std::size_t>(image.width) * image.height);
        for (std::size_t i = 0; i < argb.size(); ++i) {
            const std::uint8_t* p = &image.rgba[i * 4];
            argb[i] = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        }
        ASSERT_TRUE(simd3d::WritePngFile((root_ / side / name).string().c_str(), argb.data(), image.width,
                                         image.height, image.width));
    }
    std::string A() const { return (root_ / "a").string(); }
    std::string B() const { return (root_ / "b").string(); }

    fs::path root_;
};

TEST_F(Folders, PairsByNameAndFailsMissingFilesDifferentSizesAndUnreadableOnes) {
    const RgbaImage grey = Solid(8, 6, 90, 90, 90);
    RgbaImage changed = grey;
    for (int x = 0; x < 8; ++x) Set(changed, x, 2, 1, 140);  // a row of 8 of 48 pixels
    Write("a", "same.png", grey);
    Write("b", "same.png", grey);
    Write("a", "changed.png", grey);
    Write("b", "changed.png", changed);
    Write("a", "only_first.png", grey);
    Write("b", "only_second.png", grey);
    Write("a", "sizes.png", grey);
    Write("b", "sizes.png", Solid(6, 8, 90, 90, 90));
    Write("a", "broken.png", grey);
    std::ofstream(root_ / "b" / "broken.png", std::ios::binary) << "not a picture";
    std::ofstream(root_ / "a" / "notes.txt") << "not compared";

    const FolderComparison c = CompareFolders(A(), B(), Tolerance{2, 0.001, 255});
    ASSERT_EQ(c.pairs.size(), 6u);
    struct Expected {
        const char* name;
        PairStatus status;
        const char* detail;
    };
    const Expected expected[] = {
        {"broken.png", PairStatus::Unreadable, "no PNG signature"},
        {"changed.png", PairStatus::Differs, "16.6667 %"},
        {"only_first.png", PairStatus::MissingInSecond, "missing in"},
        {"only_second.png", PairStatus::MissingInFirst, "missing in"},
        {"same.png", PairStatus::Pass, ""},
        {"sizes.png", PairStatus::SizesDiffer, "8x6 and 6x8"},
    };
    for (std::size_t i = 0; i < c.pairs.size(); ++i) {
        EXPECT_EQ(c.pairs[i].name, expected[i].name);
        EXPECT_EQ(c.pairs[i].status, expected[i].status) << c.pairs[i].name;
        EXPECT_NE(c.pairs[i].detail.find(expected[i].detail), std::string::npos) << c.pairs[i].detail;
    }
    EXPECT_EQ(c.failed, 5);
    EXPECT_EQ(c.pairs[1].stats.maxDifference[1], 50);
    EXPECT_EQ(DescribePair(c.pairs[1], Tolerance{2, 0.001, 255}).rfind("FAIL changed.png: largest difference R 0 G 50 B 0 A 0", 0), 0u)
        << DescribePair(c.pairs[1], Tolerance{2, 0.001, 255});
    EXPECT_EQ(DescribePair(c.pairs[4], Tolerance{2, 0.001, 255}).rfind("pass same.png: largest difference R 0 G 0 B 0 A 0", 0), 0u);
}

// The tool as the scripts run it: its exit status and a line naming each failing pair.
struct ToolRun {
    int status;
    std::string output;
};

ToolRun RunTool(const std::string& arguments) {
    const char* tool = std::getenv("KELDOR_PNG_COMPARE");
    if (tool == nullptr) return {-1, "KELDOR_PNG_COMPARE is not set"};
    const std::string command = std::string(tool) + " " + arguments + " 2>&1";
    ToolRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

TEST_F(Folders, TheToolPassesEqualFoldersAndFailsWithALinePerFailingPair) {
    const RgbaImage grey = Solid(8, 6, 90, 90, 90);
    RgbaImage changed = grey;
    Set(changed, 3, 3, 0, 200);
    Write("a", "one.png", grey);
    Write("b", "one.png", grey);
    ToolRun run = RunTool(A() + " " + B());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("1 pairs, 0 failed"), std::string::npos) << run.output;

    Write("a", "two.png", grey);
    Write("b", "two.png", changed);
    Write("a", "three.png", grey);
    run = RunTool(A() + " " + B());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("FAIL two.png: largest difference R 110"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("FAIL three.png: missing in"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("3 pairs, 2 failed"), std::string::npos) << run.output;

    // The same pair within a looser tolerance given on the command line.
    fs::remove(root_ / "a" / "three.png");
    run = RunTool("--threshold 2 --max-share 3 --max-difference 255 " + A() + " " + B());
    EXPECT_EQ(run.status, 0) << run.output;

    EXPECT_EQ(RunTool(A()).status, 2);
    EXPECT_EQ(RunTool("--max-share 101 " + A() + " " + B()).status, 2);
    fs::remove_all(root_ / "a");
    fs::remove_all(root_ / "b");
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
    run = RunTool(A() + " " + B());
    EXPECT_EQ(run.status, 1) << run.output;  // nothing compared is no pass
}

// Pictures of one kind held to a tolerance of their own: the filter takes pairs by name, a
// file left out on one side is no missing pair, and a filter that takes nothing fails.
TEST_F(Folders, AFilterTakesThePairsOfOneKindByName) {
    const RgbaImage grey = Solid(8, 6, 90, 90, 90);
    RgbaImage changed = grey;
    Set(changed, 3, 3, 0, 200);
    Write("a", "wheel.png", grey);
    Write("b", "wheel.png", grey);
    Write("a", "wheel_multisampled.edges.png", grey);
    Write("b", "wheel_multisampled.edges.png", changed);
    Write("a", "hud_multisampled.only_here.png", grey);

    const FolderComparison single = CompareFolders(A(), B(), DefaultTolerance(), {"", "_multisampled."});
    ASSERT_EQ(single.pairs.size(), 1u);
    EXPECT_EQ(single.pairs[0].name, "wheel.png");
    EXPECT_EQ(single.failed, 0);
    const FolderComparison sampled = CompareFolders(A(), B(), DefaultTolerance(), {"_multisampled.", ""});
    ASSERT_EQ(sampled.pairs.size(), 2u);
    EXPECT_EQ(sampled.failed, 2);  // the changed pixel, and the file on one side

    ToolRun run = RunTool("--except _multisampled. " + A() + " " + B());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("not named *_multisampled.*"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 pairs, 0 failed"), std::string::npos) << run.output;
    run = RunTool("--only wheel --except hud " + A() + " " + B());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("FAIL wheel_multisampled.edges.png"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("2 pairs, 1 failed"), std::string::npos) << run.output;
    EXPECT_EQ(RunTool("--only nothing_is_named_so " + A() + " " + B()).status, 1);
    EXPECT_EQ(RunTool("--only " + A() + " " + B()).status, 2);  // one folder left
}

}  // namespace
}  // namespace keldor_compare
