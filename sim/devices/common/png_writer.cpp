/*
 * Turns packed ARGB pixels into PNG file bytes without a compression library. EncodePng reorders
 * each row into RGBA bytes behind a filter byte. ZlibCompress wraps those bytes in a zlib stream
 * whose deflate data comes from DeflateStored or DeflateFixed. PutChunk then frames the header,
 * data and end chunks, each with its CRC-32. DeflateFixed writes through BitWriter, which orders
 * bits one way for plain values (Bits) and the other way for Huffman codes (Code), and
 * WritePngFile is the only step that touches the file system.
 */
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace simd3d {
namespace {

// Builds the byte-wise lookup table for the reflected CRC: entry n is n shifted through eight
// rounds, xoring in the polynomial whenever the bit shifted out is 1.
std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Appends bits least significant first, as deflate packs them.
class BitWriter {
public:
    // Holds a reference to out, so the vector must outlive the writer; a byte reaches it only when
    // eight bits are collected or AlignToByte runs.
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Takes the low count bits of value, bit 0 first, and places them in current_ from bit used_
    // upward. After Bits(1, 1) and Bits(1, 2), as DeflateFixed starts, the byte holds 0b011 with
    // used_ at 3.
    void Bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (value & (1u << i)) current_ |= static_cast<uint8_t>(1u << used_);
            if (++used_ == 8) Flush();
        }
    }

    // Huffman codes are defined most significant bit first.
    void Code(uint32_t code, int length) {
        // Feeds the code one bit at a time from its top bit down, so Code(0x71, 8) emits
        // 0,1,1,1,0,0,0,1.
        for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1u, 1);
    }

    // Pads the last partial byte with zero bits; an empty byte is left alone, so a second call
    // adds nothing.
    void AlignToByte() {
        if (used_ > 0) Flush();
    }

private:
    void Flush() {
        out_.push_back(current_);
        current_ = 0;
        used_ = 0;
    }

    std::vector<uint8_t>& out_;
    // current_ is the byte being filled and used_ the number of its low bits already taken, 0 to 7
    // between calls.
    uint8_t current_ = 0;
    int used_ = 0;
};

// Base values and extra-bit counts for length symbols 257 to 285 and distance codes 0 to 29,
// indexed from 0; WriteMatch scans them from the top for the largest base not above its value.
constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Fixed literal/length code of RFC 1951 section 3.2.6.
void WriteFixedSymbol(BitWriter& bits, uint32_t symbol) {
    // Symbol 65 becomes 0x71 in 8 bits, symbol 200 becomes 0x1C8 in 9 bits, and the end-of-block
    // symbol 256 becomes 0 in 7 bits.
    if (symbol < 144) {
        bits.Code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        bits.Code(0x190 + (symbol - 144), 9);
    } else if (symbol < 280) {
        bits.Code(symbol - 256, 7);
    } else {
        bits.Code(0xC0 + (symbol - 280), 8);
    }
}

void WriteMatch(BitWriter& bits, uint32_t length, uint32_t distance) {
    // Expects a length of 3 to 258 and a distance of 1 to 32768. For length 12 the scan stops at
    // index 8 (base 11), giving symbol 265 and one extra bit of value 1. For distance 6 it stops
    // at index 4 (base 5), giving code 4 and one extra bit of value 1.
    int li = 28;
    while (LengthBase[li] > length) --li;
    WriteFixedSymbol(bits, 257 + li);
    bits.Bits(length - LengthBase[li], LengthExtra[li]);
    int di = 29;
    while (DistanceBase[di] > distance) --di;
    // A fixed distance code is just the 5-bit index, written top bit first; the extra bits after
    // it go least significant first.
    bits.Code(static_cast<uint32_t>(di), 5);
    bits.Bits(distance - DistanceBase[di], DistanceExtra[di]);
}

// Splits the data into blocks of at most 65535 bytes. Each block is a header byte with BFINAL set
// only on the last block, then LEN and its ones' complement NLEN in little-endian order, then the
// bytes. 70000 bytes give blocks of 65535 and 4465, and the do-while turns empty input into one
// final empty block.
void DeflateStored(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
    size_t offset = 0;
    do {
        const size_t chunk = std::min<size_t>(size - offset, 65535);
        const bool last = offset + chunk == size;
        out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00, padded to the byte
        out.push_back(static_cast<uint8_t>(chunk & 0xFF));
        out.push_back(static_cast<uint8_t>(chunk >> 8));
        out.push_back(static_cast<uint8_t>(~chunk & 0xFF));
        out.push_back(static_cast<uint8_t>((~chunk >> 8) & 0xFF));
        out.insert(out.end(), data + offset, data + offset + chunk);
        offset += chunk;
    } while (offset < size);
}

// One fixed-Huffman block; matches come from a single-candidate hash of 3-byte prefixes, which is
// plenty for screenshots made of flat areas and repeated rows.
void DeflateFixed(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
    constexpr size_t WindowSize = 32768;
    constexpr size_t MaxMatch = 258;
    constexpr int HashBits = 15;
    // head maps a 15-bit hash of three bytes to the latest position with that hash, or -1 when
    // there is none; only one candidate per hash is kept.
    std::vector<int64_t> head(size_t{1} << HashBits, -1);
    // Reads data[i] to data[i + 2], so it is called only where i + 3 <= size.
    auto hashAt = [&](size_t i) {
        const uint32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
        return (v * 2654435761u) >> (32 - HashBits);
    };
    BitWriter bits(out);
    bits.Bits(1, 1);  // BFINAL
    bits.Bits(1, 2);  // BTYPE 01: fixed codes
    size_t i = 0;
    while (i < size) {
        size_t bestLength = 0;
        size_t bestDistance = 0;
        if (i + 3 <= size) {
            const uint32_t h = hashAt(i);
            const int64_t candidate = head[h];
            // The slot is overwritten before the candidate is checked, so the next lookup finds
            // this position, the nearest one.
            head[h] = static_cast<int64_t>(i);
            if (candidate >= 0 && i - static_cast<size_t>(candidate) <= WindowSize) {
                const size_t limit = std::min(MaxMatch, size - i);
                size_t length = 0;
                while (length < limit && data[candidate + length] == data[i + length]) ++length;
                if (length >= 3) {
                    bestLength = length;
                    bestDistance = i - static_cast<size_t>(candidate);
                }
            }
        }
        // With no match, the byte goes out as a literal symbol from 0 to 255.
        if (bestLength == 0) {
            WriteFixedSymbol(bits, data[i]);
            ++i;
            continue;
        }
        WriteMatch(bits, static_cast<uint32_t>(bestLength), static_cast<uint32_t>(bestDistance));
        // Index the positions inside the match so later data can refer to them.
        for (size_t k = 1; k < bestLength && i + k + 3 <= size; ++k) head[hashAt(i + k)] = static_cast<int64_t>(i + k);
        i += bestLength;
    }
    WriteFixedSymbol(bits, 256);  // end of block
    bits.AlignToByte();
}

// Writes the most significant byte first, the order used by PNG chunk fields and the zlib Adler-32
// trailer.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// A chunk is the body length, four type bytes, the body, then a CRC-32 over the type and body
// only. typeAt records where the type starts, because the length before it is excluded from the
// CRC. The string literals passed in carry a fifth byte, the terminator, which is not copied.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body) {
    PutBigEndian(out, static_cast<uint32_t>(body.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    PutBigEndian(out, Crc32(out.data() + typeAt, 4 + body.size()));
}

}  // namespace

// Inverting before and after lets results chain: Crc32(b, m, Crc32(a, n)) equals the CRC of a
// followed by b.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t previous) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t c = previous ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const uint8_t* data, size_t size, uint32_t previous) {
    constexpr uint32_t Mod = 65521;
    // previous holds b in the high half and a in the low half, so the default 1 starts with a = 1
    // and b = 0; empty input returns previous unchanged.
    uint32_t a = previous & 0xFFFF;
    uint32_t b = previous >> 16;
    while (size > 0) {
        // 5552 bytes is the longest run whose sums cannot overflow 32 bits before reduction.
        const size_t run = std::min<size_t>(size, 5552);
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= Mod;
        b %= Mod;
        data += run;
        size -= run;
    }
    return b << 16 | a;
}

std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size, DeflateMode mode) {
    std::vector<uint8_t> out;
    // The reservation is only an estimate: stored output needs the size plus five header bytes per
    // block, and fixed-code output is guessed at a quarter of the input; the vector grows if the
    // guess is short.
    out.reserve(mode == DeflateMode::Stored ? size + size / 65535 * 5 + 16 : size / 4 + 64);
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // no dictionary, fastest level; 0x7801 is a multiple of 31
    if (mode == DeflateMode::Stored) {
        DeflateStored(out, data, size);
    } else {
        DeflateFixed(out, data, size);
    }
    // Adler-32 covers the uncompressed bytes and is stored big-endian after the deflate data.
    PutBigEndian(out, Adler32(data, size));
    return out;
}

std::vector<uint8_t> EncodePng(const uint32_t* argb, int width, int height, int pitch, DeflateMode mode) {
    std::vector<uint8_t> raw;
    // Each row is one filter byte plus four bytes per pixel, so a 2 x 1 image gives 9 raw bytes.
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 4 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type None
        // pitch counts pixels, not bytes, between row starts.
        const uint32_t* row = argb + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            // ARGB 0x80FF0000 becomes the bytes FF 00 00 80: red, green and blue from the top
            // down, with alpha moved last.
            raw.push_back(static_cast<uint8_t>(p >> 16));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p));
            raw.push_back(static_cast<uint8_t>(p >> 24));
        }
    }
    // The fixed eight-byte PNG signature.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filtering, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibCompress(raw.data(), raw.size(), mode));
    PutChunk(png, "IEND", {});
    return png;
}

bool WritePngFile(const char* path, const uint32_t* argb, int width, int height, int pitch) {
    // Invalid arguments are refused before any encoding; pitch is taken as given.
    if (path == nullptr || argb == nullptr || width <= 0 || height <= 0) return false;
    const std::vector<uint8_t> png = EncodePng(argb, width, height, pitch);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    // Both the write and the close must succeed; a file that was opened is kept even when either
    // step fails.
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace simd3d
