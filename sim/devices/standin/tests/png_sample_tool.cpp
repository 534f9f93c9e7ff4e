// Writes a PNG of a deterministic pattern with the device's encoder, for check_png.py to decode
// with an independent inflater (Python's zlib) and compare pixel by pixel.
#include "devices/common/png_writer.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The pattern must match Pattern() in check_png.py: flat bands, gradients and noise, so that the
// encoder's literals, short and long matches all occur.
uint32_t Pattern(int x, int y) {
    if (y < 40) return 0xFF102030u;
    if (y < 80) return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y) << 8;
    const uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    return (y % 3 == 0) ? (h ^ (h >> 13)) : static_cast<uint32_t>((x / 7) * 0x01030507u);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s out.png width height\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = Pattern(x, y);
    }
    return simd3d::WritePngFile(argv[1], pixels.data(), width, height, width) ? 0 : 1;
}
