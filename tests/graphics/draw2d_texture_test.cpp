// Textures from pixel arrays: the creation call, the rows written through the locked pitch,
// the box-filtered lower levels, the single-level retry and the clean-up on every failure.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/texture_upload.h"
#include "tests/graphics/draw2d_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;

// Copies the values into the owned array form that CreateTextureFromPixels takes.
std::unique_ptr<std::uint32_t[]> Pixels(const std::vector<std::uint32_t>& values) {
    auto pixels = std::make_unique<std::uint32_t[]>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) pixels[i] = values[i];
    return pixels;
}

// Gives neighbouring texels different bytes: i is 1 gives 0x01000000 + 0x10307 = 0x01010307, and i
// is 2 gives 0x0202060E.
std::vector<std::uint32_t> Ramp(std::uint32_t count) {
    std::vector<std::uint32_t> values(count);
    for (std::uint32_t i = 0; i < count; ++i) values[i] = 0x01000000u * (i % 256) + i * 0x10307u;
    return values;
}

// --- Mip reduction -------------------------------------------------------------------------

struct ReduceCase {
    const char* what;
    std::uint32_t width, height;
    std::vector<std::uint32_t> in;
    std::uint32_t outWidth, outHeight;
    std::vector<std::uint32_t> out;
};

TEST(ReduceMipLevel, AveragesTwoByTwoBlocksPerByteWithRounding) {
    // Each output byte is the sum of the four matching bytes plus 2, divided by 4; for the second
    // case the sums 1, 2, 3 and 4 become 0, 1, 1 and 1, giving 0x00010101.
    const ReduceCase cases[] = {
        {"plain average", 2, 2, {0x00000000u, 0x01010101u, 0x02020202u, 0x03030303u}, 1, 1, {0x02020202u}},
        {"+2 rounds 1/4 down, 2/4 up", 2, 2, {0, 0, 0, 0x01020304u}, 1, 1, {0x00010101u}},
        {"no carry between bytes", 2, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 1, 1, {0xFFFFFFFFu}},
        {"bytes independent", 2, 2, {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu}, 1, 1, {0x40404040u}},
        // Odd width: the last column is dropped by the halving, 3 -> 1 uses columns 0 and 1.
        {"odd width", 3, 1, {0x00000010u, 0x00000020u, 0x00000FF0u}, 1, 1, {0x00000018u}},
        // A one-texel-wide column keeps width 1 and clamps x + 1 to x.
        {"one column", 1, 4, {0x10u, 0x30u, 0x50u, 0x70u}, 1, 2, {0x20u, 0x60u}},
        {"one row", 4, 1, {0x10u, 0x30u, 0x50u, 0x70u}, 2, 1, {0x20u, 0x60u}},
        {"single texel", 1, 1, {0x80402010u}, 1, 1, {0x80402010u}},
        {"4x2 in place", 4, 2,
         {0x04u, 0x08u, 0x100u, 0x300u,
          0x0Cu, 0x10u, 0x500u, 0x700u},
         2, 1, {0x0Au, 0x400u}},
    };
    for (const ReduceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // ReduceMipLevel works in place and updates w and h through references; only the first
        // outWidth times outHeight texels are compared.
        std::vector<std::uint32_t> pixels = c.in;
        std::uint32_t w = c.width, h = c.height;
        ReduceMipLevel(pixels.data(), w, h);
        EXPECT_EQ(w, c.outWidth);
        EXPECT_EQ(h, c.outHeight);
        pixels.resize(c.out.size());
        EXPECT_EQ(pixels, c.out);
    }
}

// --- Creation ------------------------------------------------------------------------------

class TextureUploadTest : public Draw2DTest {};

// A 5x3 picture with one level: the single create call and a level 0 that matches the input texel
// for texel.
TEST_F(TextureUploadTest, OneLevelCopiesRowsThroughThePitch) {
    const std::vector<std::uint32_t> values = Ramp(5 * 3);
    Picture picture;
    ASSERT_TRUE(CreateTextureFromPixels(renderer.device, picture, 5, 3, Pixels(values), 1));
    ASSERT_TRUE(picture.texture);
    EXPECT_EQ(picture.width, 5u);
    EXPECT_EQ(picture.height, 3u);

    const std::vector<GpuCall> creates = gpu.CallsOf(GpuOp::CreateTexture);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].device, fakes::RecordingGpu::kDevice);
    EXPECT_EQ(creates[0].width, 5u);
    EXPECT_EQ(creates[0].height, 3u);
    EXPECT_EQ(creates[0].count, 1u);
    // Usage 0, A8R8G8B8 and the managed pool are the fixed creation parameters.
    EXPECT_EQ(creates[0].usage, 0u);
    EXPECT_EQ(creates[0].format, static_cast<std::uint32_t>(GpuFormat::A8R8G8B8));
    EXPECT_EQ(creates[0].pool, static_cast<std::uint32_t>(GpuPool::Managed));

    EXPECT_EQ(gpu.LevelPixels(picture.texture.Get(), 0), values);
    const std::vector<GpuCall> locks = gpu.CallsOf(GpuOp::LockRect);
    ASSERT_EQ(locks.size(), 1u);
    // The lock uses no flags; exactly one lock and one unlock are made for the single level.
    EXPECT_EQ(locks[0].value, 0u);  // flags
    EXPECT_EQ(gpu.CountOf(GpuOp::UnlockRect), 1u);
    // The picture holds the only reference to the texture.
    EXPECT_EQ(gpu.Refs(picture.texture.Get()), 1);
}

// 6x5 with three levels: level 0 keeps the input, and each lower level is one more reduction of
// the previous one.
TEST_F(TextureUploadTest, MipLevelsAreFilledWithSuccessiveReductions) {
    const std::vector<std::uint32_t> values = Ramp(6 * 5);
    Picture picture;
    ASSERT_TRUE(CreateTextureFromPixels(renderer.device, picture, 6, 5, Pixels(values), 3));
    EXPECT_EQ(gpu.CallsOf(GpuOp::CreateTexture)[0].count, 3u);

    // Expected levels from the reduction itself, applied to a copy.
    std::vector<std::uint32_t> reference = values;
    std::uint32_t w = 6, h = 5;
    EXPECT_EQ(gpu.LevelPixels(picture.texture.Get(), 0), values);
    ReduceMipLevel(reference.data(), w, h);
    // Integer halving: 6 to 3 and 5 to 2; the next reduction gives 1 and 1.
    ASSERT_EQ(w, 3u);
    ASSERT_EQ(h, 2u);
    EXPECT_EQ(gpu.LevelPixels(picture.texture.Get(), 1),
              std::vector<std::uint32_t>(reference.begin(), reference.begin() + 6));
    ReduceMipLevel(reference.data(), w, h);
    ASSERT_EQ(w, 1u);
    ASSERT_EQ(h, 1u);
    EXPECT_EQ(gpu.LevelPixels(picture.texture.Get(), 2),
              std::vector<std::uint32_t>(reference.begin(), reference.begin() + 1));

    // Lock and unlock alternate, level by level.
    std::vector<std::pair<GpuOp, std::uint32_t>> sequence;
    for (const GpuCall& c : gpu.Calls()) {
        // The stage field of a lock or unlock call carries the level number.
        if (c.op == GpuOp::LockRect || c.op == GpuOp::UnlockRect) sequence.push_back({c.op, c.stage});
    }
    const std::vector<std::pair<GpuOp, std::uint32_t>> expected = {
        {GpuOp::LockRect, 0}, {GpuOp::UnlockRect, 0}, {GpuOp::LockRect, 1},
        {GpuOp::UnlockRect, 1}, {GpuOp::LockRect, 2}, {GpuOp::UnlockRect, 2}};
    EXPECT_EQ(sequence, expected);
}

TEST_F(TextureUploadTest, SecondLevelHoldsTheKnownAverage) {
    // 2x2 -> 1x1: (0x10 + 0x20 + 0x30 + 0x41 + 2) / 4 = 0x28 in the blue byte.
    Picture picture;
    ASSERT_TRUE(CreateTextureFromPixels(renderer.device, picture, 2, 2,
                                        Pixels({0xFF000010u, 0xFF000020u, 0xFF000030u, 0x01000041u}), 2));
    // The alpha byte is (3 * 0xFF + 0x01 + 2) / 4 = 0xC0.
    EXPECT_EQ(gpu.LevelPixels(picture.texture.Get(), 1), std::vector<std::uint32_t>{0xC0000028u});
}

// The first create, asking for four levels, fails with out of video memory; a single retry asks
// for one level and succeeds.
TEST_F(TextureUploadTest, RefusedChainIsRetriedOnceWithOneLevel) {
    gpu.FailCall(GpuOp::CreateTexture, 1, kD3dErrOutOfVideoMemory);
    const std::vector<std::uint32_t> values = Ramp(8 * 8);
    Picture picture;
    ASSERT_TRUE(CreateTextureFromPixels(renderer.device, picture, 8, 8, Pixels(values), 4));
    const std::vector<GpuCall> creates = gpu.CallsOf(GpuOp::CreateTexture);
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].count, 4u);
    EXPECT_EQ(creates[1].count, 1u);
    // One level from then on: only level 0 is written, with the full-size pixels.
    EXPECT_EQ(gpu.CountOf(GpuOp::LockRect), 1u);
    EXPECT_EQ(gpu.LevelPixels(picture.texture.Get(), 0), values);
    // The refused attempt left no object behind; only the retried texture is live.
    EXPECT_EQ(gpu.LiveCreatedObjects(), 1);
}

TEST_F(TextureUploadTest, TooLongChainForATinyPictureFallsBackToOneLevel) {
    // A 1x1 picture has a one-level chain; the device refuses four levels.
    Picture picture;
    ASSERT_TRUE(CreateTextureFromPixels(renderer.device, picture, 1, 1, Pixels({0x80FFFFFFu}), 4));
    // The fake refuses the four-level request for 1x1, so the one-level retry is the second
    // create.
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 2u);
    EXPECT_EQ(gpu.LevelPixels(picture.texture.Get(), 0), std::vector<std::uint32_t>{0x80FFFFFFu});
}

// When every create fails, four levels make two attempts (the request and the one-level retry),
// while one level makes no retry.
TEST_F(TextureUploadTest, FailedCreationLeavesThePictureUntouched) {
    struct Case {
        std::uint32_t levels;
        std::size_t expectedCreates;
    };
    for (const Case c : {Case{4, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.levels);
        gpu.ClearLog();
        gpu.ClearFailures();
        gpu.FailEvery(GpuOp::CreateTexture);
        Picture picture;
        // Width and height are preset so the test can show a failed creation leaves them as they
        // were.
        picture.width = 7;
        picture.height = 9;
        EXPECT_FALSE(
            CreateTextureFromPixels(renderer.device, picture, 4, 4, Pixels(Ramp(16)), c.levels));
        EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), c.expectedCreates);
        EXPECT_FALSE(picture.texture);
        EXPECT_EQ(picture.width, 7u);
        EXPECT_EQ(picture.height, 9u);
        EXPECT_EQ(gpu.CountOf(GpuOp::LockRect), 0u);
    }
}

// Failing lock 1, 2 or 3 of a three-level upload releases the texture and clears the picture.
TEST_F(TextureUploadTest, FailedLockReleasesTheTextureAndClearsThePicture) {
    for (int failingLock = 1; failingLock <= 3; ++failingLock) {
        SCOPED_TRACE(failingLock);
        gpu.ClearLog();
        gpu.ClearFailures();
        gpu.FailCall(GpuOp::LockRect, failingLock);
        Picture picture;
        EXPECT_FALSE(
            CreateTextureFromPixels(renderer.device, picture, 16, 16, Pixels(Ramp(256)), 3));
        EXPECT_FALSE(picture.texture);
        // Unlike a failed create, a failed lock resets width and height to zero.
        EXPECT_EQ(picture.width, 0u);
        EXPECT_EQ(picture.height, 0u);
        const GpuTexture created =
            static_cast<GpuTexture>(gpu.CallsOf(GpuOp::CreateTexture)[0].object);
        // The created texture's handle is taken from the log; a count of zero means the upload
        // released it.
        EXPECT_EQ(gpu.Refs(created), 0);
        EXPECT_EQ(gpu.CountOf(GpuOp::LockRect), static_cast<std::size_t>(failingLock));
        // Every level locked before the failure was unlocked; nothing after it was tried.
        EXPECT_EQ(gpu.CountOf(GpuOp::UnlockRect), static_cast<std::size_t>(failingLock - 1));
    }
    // Checked after all three runs: none of them left a live texture or released one too many
    // times.
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
    EXPECT_EQ(gpu.overReleases, 0);
}

TEST_F(TextureUploadTest, PictureOwnsItsOneReference) {
    GpuTexture created = GpuTexture::None;
    {
        Picture picture;
        ASSERT_TRUE(CreateTextureFromPixels(renderer.device, picture, 4, 4, Pixels(Ramp(16)), 1));
        created = picture.texture.Get();
        // Moving the picture moves its reference: the source is emptied and the count stays 1
        // until the moved picture goes out of scope.
        Picture moved = std::move(picture);
        EXPECT_FALSE(picture.texture);
        EXPECT_EQ(gpu.Refs(created), 1);
    }
    EXPECT_EQ(gpu.Refs(created), 0);
    EXPECT_EQ(gpu.overReleases, 0);
}

// A missing device, a null pixel array or zero width each stop CreateTextureFromPixels before any
// device call.
TEST_F(TextureUploadTest, NothingIsCreatedWithoutADeviceOrPixels) {
    Picture picture;
    renderer.device = GpuDevice::None;
    EXPECT_FALSE(CreateTextureFromPixels(renderer.device, picture, 4, 4, Pixels(Ramp(16)), 1));
    renderer.device = fakes::RecordingGpu::kDevice;
    EXPECT_FALSE(CreateTextureFromPixels(renderer.device, picture, 4, 4, nullptr, 1));
    EXPECT_FALSE(CreateTextureFromPixels(renderer.device, picture, 0, 4, Pixels(Ramp(16)), 1));
    EXPECT_TRUE(gpu.Calls().empty());
    EXPECT_FALSE(picture.texture);
}

}  // namespace
}  // namespace keldor
