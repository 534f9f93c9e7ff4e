// A small PNG reader for comparing screenshots: 8-bit greyscale, grey with alpha, RGB and RGBA
// images without interlacing, every filter type, the image data inflated by zlib. Portable
// C++; no Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keldor_compare {

// Pixels as bytes R, G, B, A, row after row; alpha is 255 where the file has none.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes a whole PNG file held in memory. On failure returns false and says why in `error`
// (a bad signature or chunk checksum, a form this reader does not take, short image data).
bool DecodePng(const std::vector<std::uint8_t>& file, RgbaImage& out, std::string& error);

// Reads and decodes a file; a file that cannot be read is reported as such in `error`.
bool ReadPngFile(const std::string& path, RgbaImage& out, std::string& error);

}  // namespace keldor_compare
