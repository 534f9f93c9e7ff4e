// Minimal PNG encoder for screenshots of the stand-in device: 8-bit RGBA, no interlacing, one
// IDAT chunk holding a zlib stream. Portable C++, no compression library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simd3d {

// CRC-32 as PNG and zlib use it (polynomial 0xEDB88320, initial and final inversion).
// Pass the previous result to continue over several pieces.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t previous = 0);

// Adler-32 checksum of zlib streams; continue with the previous result (start value 1).
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t previous = 1);

enum class DeflateMode {
    Stored,      // uncompressed blocks of at most 65535 bytes
    FixedHuffman // LZ77 matches coded with the fixed Huffman tables of RFC 1951
};

// A complete zlib stream (header, deflate data, Adler-32) of the given bytes.
std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size, DeflateMode mode);

// PNG file bytes for width x height packed ARGB pixels, rows `pitch` pixels apart, written as
// RGBA with filter type 0 on every row.
std::vector<uint8_t> EncodePng(const uint32_t* argb, int width, int height, int pitch,
                               DeflateMode mode = DeflateMode::FixedHuffman);

// Writes EncodePng's bytes to a file; false when the file cannot be written.
bool WritePngFile(const char* path, const uint32_t* argb, int width, int height, int pitch);

}  // namespace simd3d
