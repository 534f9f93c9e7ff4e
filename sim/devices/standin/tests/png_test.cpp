// PNG encoder of the stand-in device: checksums against published values, chunk structure and
// CRCs, and the stored-block path decoded back to the pixels.
#include "devices/common/png_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace simd3d {
namespace {

// Copies the characters without the terminating NUL, so the checksums see only the text.
std::vector<uint8_t> Bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Reads four bytes as a big-endian value, the byte order PNG uses for chunk lengths, image sizes
// and CRCs.
uint32_t BigEndian(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Bit-by-bit CRC-32, written independently of the table-driven one under test.
uint32_t ReferenceCrc(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the reflected
        // polynomial is XORed in only for a 1 bit shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The final inversion makes an empty input give ~0xFFFFFFFF, which is 0.
    return ~crc;
}

// Keeps only the type and the body; the length and CRC are checked during parsing and then
// dropped.
struct Chunk {
    std::string type;
    std::vector<uint8_t> body;
};

// Splits a PNG into chunks, checking the signature and every chunk's CRC on the way.
std::vector<Chunk> ParseChunks(const std::vector<uint8_t>& png) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<Chunk> chunks;
    EXPECT_GE(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
    size_t at = 8;
    // Each chunk needs 12 framing bytes (4 length, 4 type, 4 CRC). Once fewer remain the loop
    // stops, and the check after the loop makes sure no bytes are left over.
    while (at + 12 <= png.size()) {
        const uint32_t length = BigEndian(&png[at]);
        EXPECT_LE(at + 12 + length, png.size());
        Chunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        chunk.body.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
        // The CRC covers the type and the body but not the length field.
        EXPECT_EQ(BigEndian(&png[at + 8 + length]), ReferenceCrc(&png[at + 4], 4 + length)) << chunk.type;
        chunks.push_back(chunk);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    return chunks;
}

// Reassembles a zlib stream made only of stored blocks.
std::vector<uint8_t> InflateStored(const std::vector<uint8_t>& z) {
    std::vector<uint8_t> out;
    // The zlib header rule: CMF * 256 + FLG must be a multiple of 31.
    EXPECT_EQ((z[0] << 8 | z[1]) % 31, 0);
    EXPECT_EQ(z[0] & 0x0F, 8);  // deflate
    size_t at = 2;
    bool last = false;
    while (!last) {
        // Bit 0 is BFINAL. Bits 1-2 are BTYPE, and 0 means stored, so LEN follows in the next
        // byte.
        last = z[at] & 1;
        EXPECT_EQ((z[at] >> 1) & 3, 0) << "not a stored block";
        // LEN and NLEN are little-endian, and NLEN must be the ones' complement of LEN.
        const uint32_t len = z[at + 1] | z[at + 2] << 8;
        const uint32_t nlen = z[at + 3] | z[at + 4] << 8;
        EXPECT_EQ(len ^ 0xFFFFu, nlen);
        out.insert(out.end(), z.begin() + at + 5, z.begin() + at + 5 + len);
        at += 5 + len;
    }
    // The stream ends with the big-endian Adler-32 of the uncompressed bytes and nothing after it.
    EXPECT_EQ(BigEndian(&z[at]), Adler32(out.data(), out.size()));
    EXPECT_EQ(at + 4, z.size());
    return out;
}

TEST(PngChecksums, Crc32OfTheCheckString) {
    const auto data = Bytes("123456789");
    EXPECT_EQ(Crc32(data.data(), data.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(PngChecksums, Crc32ContinuesAcrossPieces) {
    const auto data = Bytes("The quick brown fox jumps over the lazy dog");
    const uint32_t whole = Crc32(data.data(), data.size());
    EXPECT_EQ(whole, 0x414FA339u);
    // The third argument continues a running CRC, so checksumming the first 10 bytes and then the
    // rest must match the whole.
    EXPECT_EQ(Crc32(data.data() + 10, data.size() - 10, Crc32(data.data(), 10)), whole);
}

TEST(PngChecksums, Adler32OfKnownStrings) {
    const auto wiki = Bytes("Wikipedia");
    EXPECT_EQ(Adler32(wiki.data(), wiki.size()), 0x11E60398u);
    // Adler-32 starts with a = 1 and b = 0, so an empty input gives 1.
    EXPECT_EQ(Adler32(nullptr, 0), 1u);
    // Long runs exercise the deferred modulo: 100000 bytes of 0xFF.
    const std::vector<uint8_t> ones(100000, 0xFF);
    // This reference reduces modulo 65521 after every byte, independently of the encoder's batched
    // reduction.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : ones) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(Adler32(ones.data(), ones.size()), b << 16 | a);
    EXPECT_EQ(Adler32(ones.data() + 5000, 95000, Adler32(ones.data(), 5000)), b << 16 | a);
}

TEST(PngEncoding, StoredPngHoldsTheRgbaRowsWithFilterBytes) {
    const int width = 3, height = 2, pitch = 4;
    // The pitch is 4 and the width is 3, so each row's fourth word (0xDEADBEEF) is padding that
    // must not reach the image.
    const uint32_t pixels[8] = {0x80112233, 0xFF445566, 0x00778899, 0xDEADBEEF,
                                0x01020304, 0xFFFFFFFF, 0x00000000, 0xDEADBEEF};
    const std::vector<uint8_t> png = EncodePng(pixels, width, height, pitch, DeflateMode::Stored);
    const std::vector<Chunk> chunks = ParseChunks(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    ASSERT_EQ(chunks[0].body.size(), 13u);
    EXPECT_EQ(BigEndian(&chunks[0].body[0]), 3u);
    EXPECT_EQ(BigEndian(&chunks[0].body[4]), 2u);
    EXPECT_EQ(chunks[0].body[8], 8);  // bit depth
    EXPECT_EQ(chunks[0].body[9], 6);  // RGBA
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].body.empty());
    const std::vector<uint8_t> raw = InflateStored(chunks[1].body);
    // Each row is a filter byte 0 followed by R, G, B, A taken from 0xAARRGGBB; for example
    // 0x80112233 becomes 11 22 33 80.
    const std::vector<uint8_t> expected = {0, 0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0xFF, 0x77, 0x88, 0x99, 0x00,
                                           0, 0x02, 0x03, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(raw, expected);
}

TEST(PngEncoding, StoredBlocksSplitAt65535Bytes) {
    std::vector<uint8_t> data(150000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    const std::vector<uint8_t> z = ZlibCompress(data.data(), data.size(), DeflateMode::Stored);
    // 150000 bytes in stored blocks of at most 65535 gives 65535 + 65535 + 18930, which is three
    // blocks of 5 header bytes each, plus 2 header bytes and 4 Adler bytes.
    EXPECT_EQ(z.size(), 2 + 3 * 5 + data.size() + 4);
    EXPECT_EQ(InflateStored(z), data);
}

TEST(PngEncoding, CompressedStreamIsSmallerForFlatImagesAndEndsWithAdler) {
    std::vector<uint32_t> pixels(320 * 200, 0xFF204060);
    const std::vector<uint8_t> png = EncodePng(pixels.data(), 320, 200, 320, DeflateMode::FixedHuffman);
    const std::vector<Chunk> chunks = ParseChunks(png);
    ASSERT_EQ(chunks.size(), 3u);
    const std::vector<uint8_t>& z = chunks[1].body;
    // The raw RGBA is 256000 bytes, so the stream must be under 2 %, i.e. below 5120 bytes.
    EXPECT_LT(z.size(), pixels.size() * 4 / 50);
    // The first block header sets BFINAL = 1 and BTYPE = 01, so its low three bits read 3.
    EXPECT_EQ(z[2] & 7, 3);  // final block, fixed Huffman codes
    std::vector<uint8_t> raw;
    for (int y = 0; y < 200; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 320; ++x) raw.insert(raw.end(), {0x20, 0x40, 0x60, 0xFF});
    }
    // The Adler-32 is computed over the filtered rows: 200 rows, each a 0 filter byte followed by
    // 320 RGBA pixels.
    EXPECT_EQ(BigEndian(&z[z.size() - 4]), Adler32(raw.data(), raw.size()));
}

}  // namespace
}  // namespace simd3d
