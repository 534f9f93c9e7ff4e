// The PNG reader: files of the stand-in device's own encoder, every filter type and colour
// type it takes, and the files it must refuse, each with its reason.
#include "png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/common/png_writer.h"

namespace keldor_compare {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as the reader's BigEndian expects.
void PutBigEndian(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(Bytes& png, const char* type, const Bytes& body) {
    PutBigEndian(png, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    // The CRC runs from `start`, so it covers the type and body but not the length just written,
    // matching the reader's check.
    PutBigEndian(png, static_cast<std::uint32_t>(crc32(0L, &png[start], static_cast<uInt>(4 + body.size()))));
}

struct Header {
    // The defaults give 8-bit RGBA without interlacing; width and height must always be given.
    int width, height, depth = 8, colourType = 6, interlace = 0;
};

// A PNG of already filtered rows (filter byte first in each), compressed with zlib.
Bytes MakePng(const Header& h, const Bytes& filteredRows) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBigEndian(ihdr, static_cast<std::uint32_t>(h.width));
    PutBigEndian(ihdr, static_cast<std::uint32_t>(h.height));
    // The compression and filter method bytes are 0, which the reader requires; the interlace flag
    // follows them.
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(h.depth), static_cast<std::uint8_t>(h.colourType), 0, 0,
                             static_cast<std::uint8_t>(h.interlace)});
    PutChunk(png, "IHDR", ihdr);
    // compressBound sizes the buffer for the worst case; the buffer is cut to the real size once
    // compression is done.
    uLongf size = compressBound(static_cast<uLong>(filteredRows.size()));
    Bytes z(size);
    // EXPECT rather than ASSERT because this function returns a value.
    EXPECT_EQ(compress(z.data(), &size, filteredRows.data(), static_cast<uLong>(filteredRows.size())), Z_OK);
    z.resize(size);
    // The whole zlib stream goes into one IDAT chunk.
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    return png;
}

// The same rule as the reader's, so that filtered rows decode back exactly.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters rows of `bpp`-byte pixels with the given filter type, as an encoder would.
Bytes Filter(const Bytes& rows, int width, int height, int bpp, int type) {
    const std::size_t stride = static_cast<std::size_t>(width) * bpp;
    Bytes out;
    for (int y = 0; y < height; ++y) {
        out.push_back(static_cast<std::uint8_t>(type));
        for (std::size_t x = 0; x < stride; ++x) {
            const int cur = rows[y * stride + x];
            // Neighbours come from the original rows, which are what the decoder reconstructs
            // before it predicts.
            const int a = x >= static_cast<std::size_t>(bpp) ? rows[y * stride + x - bpp] : 0;
            const int b = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const int c = (y > 0 && x >= static_cast<std::size_t>(bpp)) ? rows[(y - 1) * stride + x - bpp] : 0;
            // Type 0, and any type outside 1–4, predicts 0.
            const int predicted = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? Paeth(a, b, c) : 0;
            // The cast wraps the difference into a byte, which the reader's addition undoes.
            out.push_back(static_cast<std::uint8_t>(cur - predicted));
        }
    }
    return out;
}

// A pattern with steep changes in both directions, so that every predictor matters.
Bytes Pattern(int width, int height, int bpp) {
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For x=1, y=1, c=0: (37 + 91) ^ 1 = 129.
            for (int c = 0; c < bpp; ++c) rows.push_back(static_cast<std::uint8_t>((x * 37 + y * 91 + c * 53) ^ (x * y)));
        }
    }
    return rows;
}

TEST(PngReader, ReadsTheStandInDevicesScreenshotsInBothDeflateModes) {
    constexpr int w = 37, h = 11;
    std::vector<std::uint32_t> argb(w * h);
    for (int i = 0; i < w * h; ++i) argb[i] = 0x01000000u * (i % 251) + 0x00010203u * (i % 83);
    for (auto mode : {simd3d::DeflateMode::Stored, simd3d::DeflateMode::FixedHuffman}) {
        RgbaImage image;
        std::string error;
        ASSERT_TRUE(DecodePng(simd3d::EncodePng(argb.data(), w, h, w, mode), image, error)) << error;
        ASSERT_EQ(image.width, w);
        ASSERT_EQ(image.height, h);
        for (int i = 0; i < w * h; ++i) {
            const std::uint32_t p = argb[i];
            // The encoder takes packed ARGB; the reader must give R, G, B, A.
            const std::uint8_t expected[4] = {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                              static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)};
            ASSERT_EQ(std::memcmp(&image.rgba[i * 4], expected, 4), 0) << "pixel " << i;
        }
    }
}

TEST(PngReader, UndoesEveryFilterTypeForEveryColourType) {
    struct Case {
        int colourType, channels;
    };
    // Each colour type is paired with its sample count, as in the reader's ChannelsOf.
    const Case cases[] = {{0, 1}, {2, 3}, {4, 2}, {6, 4}};
    constexpr int w = 9, h = 5;
    for (const Case& c : cases) {
        const Bytes rows = Pattern(w, h, c.channels);
        for (int type = 0; type <= 4; ++type) {
            RgbaImage image;
            std::string error;
            ASSERT_TRUE(DecodePng(MakePng({w, h, 8, c.colourType}, Filter(rows, w, h, c.channels, type)), image, error))
                << "colour type " << c.colourType << ", filter " << type << ": " << error;
            for (int i = 0; i < w * h; ++i) {
                const std::uint8_t* s = &rows[i * c.channels];
                const std::uint8_t* d = &image.rgba[i * 4];
                const bool grey = c.channels <= 2;
                // Grey samples repeat s[0] into R, G and B. Alpha comes from s[1] for grey with
                // alpha, from s[3] for RGBA, and is 255 otherwise.
                const std::uint8_t expected[4] = {s[0], grey ? s[0] : s[1], grey ? s[0] : s[2],
                                                  c.channels == 2 ? s[1] : c.channels == 4 ? s[3] : std::uint8_t{255}};
                ASSERT_EQ(std::memcmp(d, expected, 4), 0)
                    << "colour type " << c.colourType << ", filter " << type << ", pixel " << i;
            }
        }
    }
}

TEST(PngReader, RefusesWhatItCannotReadAndSaysWhy) {
    constexpr int w = 4, h = 3;
    // Baseline file, checked below to decode, so that each failing case is due only to its own
    // change.
    const Bytes good = MakePng({w, h}, Filter(Pattern(w, h, 4), w, h, 4, 0));
    Bytes badCrc = good;
    // 8 signature bytes, then 4 for the length and 4 for the type give 16; +3 is the low byte of
    // the width. The CRC check fails before the field is read.
    badCrc[8 + 8 + 3] ^= 0x01;  // a byte of the IHDR body
    // Cutting 20 bytes removes the 12-byte IEND and 8 bytes of IDAT, so IDAT's length exceeds what
    // remains.
    Bytes truncated(good.begin(), good.end() - 20);
    Bytes notPng = good;
    notPng[1] = 'J';
    Bytes shortData = Filter(Pattern(w, h, 4), w, h, 4, 0);
    // One byte short: the data inflates to 50 of the 51 bytes needed (stride 16, 17 × 3).
    shortData.pop_back();
    Bytes badFilter = Filter(Pattern(w, h, 4), w, h, 4, 0);
    // Byte 0 is row 0's filter byte.
    badFilter[0] = 5;
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"a changed byte", badCrc, "wrong checksum"},
        {"a cut-off file", truncated, "ends inside a chunk"},
        {"another format", notPng, "no PNG signature"},
        {"16-bit samples", MakePng({w, h, 16, 6}, Bytes(h * (1 + w * 8), 0)), "bit depth 16"},
        {"a palette image", MakePng({w, h, 8, 3}, Bytes(h * (1 + w), 0)), "colour type 3"},
        {"an interlaced image", MakePng({w, h, 8, 6, 1}, Filter(Pattern(w, h, 4), w, h, 4, 0)), "interlaced"},
        {"too little image data", MakePng({w, h}, shortData), "bytes where"},
        {"an unknown filter", MakePng({w, h}, badFilter), "unknown filter type 5"},
        {"an empty file", Bytes{}, "no PNG signature"},
    };
    RgbaImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(good, image, error)) << error;
    for (const Case& c : cases) {
        // Cleared so that each search looks only at this case's message.
        error.clear();
        EXPECT_FALSE(DecodePng(c.file, image, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
}  // namespace keldor_compare
