/*
 * Decodes a PNG held in memory into RGBA bytes. It walks the chunks after the signature and checks
 * each CRC. IHDR supplies the size and sample format, IDAT bodies are joined, and IEND stops the
 * walk. The joined data is inflated with zlib into a buffer sized for exactly the filtered rows,
 * the per-row filters are reversed, and grey, grey with alpha and RGB samples are widened to four
 * channels. Every check reports through Fail into the caller's string. ReadPngFile only loads a
 * file's bytes and passes them to DecodePng.
 */
#include "png_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace keldor_compare {
namespace {

// PNG stores lengths, sizes and checksums most significant byte first: bytes 00 00 01 02 give 258.
std::uint32_t BigEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

// Returns false so that each check can be a single `return Fail(...)`.
bool Fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// Samples per pixel of the colour types this reader takes (0 for the others).
int ChannelsOf(int colourType) {
    // Colour type 3, a palette image, falls to 0 here, and DecodePng refuses 0.
    switch (colourType) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 4: return 2;  // grey and alpha
    case 6: return 4;  // RGBA
    default: return 0;
    }
}

// Takes whichever of left (a), above (b) and upper-left (c) lies closest to a + b - c, with ties
// going to a, then b. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; `bpp` bytes per pixel, `stride` bytes per row.
bool Unfilter(std::vector<std::uint8_t>& raw, int height, std::size_t stride, int bpp,
              std::vector<std::uint8_t>& rows, std::string& error) {
    // Each output row has one byte fewer than its raw row because the filter byte is dropped.
    rows.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        // Each raw row is a filter byte followed by `stride` bytes, hence the step of stride + 1.
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* row = &rows[y * stride];
        // On the first row there is no row above, so b and c count as 0.
        const std::uint8_t* up = y > 0 ? &rows[(y - 1) * stride] : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            // Neighbours are read from the already unfiltered output, as the predictors require.
            // The bytes of the first pixel have no left neighbour and use 0.
            const int a = x >= static_cast<std::size_t>(bpp) ? row[x - bpp] : 0;
            const int b = up != nullptr ? up[x] : 0;
            const int c = (up != nullptr && x >= static_cast<std::size_t>(bpp)) ? up[x - bpp] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            // The sum is at most 510, so int cannot overflow, and the division floors.
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = Paeth(a, b, c); break;
            default: return Fail(error, "row " + std::to_string(y) + " has unknown filter type " +
                                            std::to_string(filter));
            }
            // The cast wraps modulo 256 and so undoes the encoder's subtraction: an input of 250
            // with a prediction of 10 gives 4.
            row[x] = static_cast<std::uint8_t>(in[x] + predicted);
        }
    }
    return true;
}

}  // namespace

bool DecodePng(const std::vector<std::uint8_t>& file, RgbaImage& out, std::string& error) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Reset first, so that a failure leaves an empty image rather than an earlier one.
    out = RgbaImage{};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) {
        return Fail(error, "not a PNG file (no PNG signature)");
    }
    int width = 0, height = 0, channels = 0;
    bool header = false, end = false;
    std::vector<std::uint8_t> compressed;
    // The chunk walk starts after the 8-byte signature.
    std::size_t at = 8;
    while (!end) {
        // Each chunk has 12 bytes of framing: 4 for the length, 4 for the type and 4 for the CRC.
        if (at + 12 > file.size()) return Fail(error, "the file ends inside a chunk");
        const std::uint32_t length = BigEndian(&file[at]);
        // Written as a subtraction so that a huge length cannot wrap around; the check above keeps
        // the subtraction from going below zero.
        if (length > file.size() - at - 12) return Fail(error, "the file ends inside a chunk");
        const std::uint8_t* type = &file[at + 4];
        const std::uint8_t* body = &file[at + 8];
        const std::string name(reinterpret_cast<const char*>(type), 4);
        // The CRC covers the type and the body, not the length field.
        const auto crc = static_cast<std::uint32_t>(crc32(0L, type, 4 + length));
        if (crc != BigEndian(body + length)) return Fail(error, "chunk " + name + " has a wrong checksum");
        if (name == "IHDR") {
            if (length != 13) return Fail(error, "IHDR has the wrong length");
            width = static_cast<int>(BigEndian(body));
            height = static_cast<int>(BigEndian(body + 4));
            const int depth = body[8], colourType = body[9];
            channels = ChannelsOf(colourType);
            // The cap bounds the stride and the inflate buffer: at most 16384 × 16384 pixels.
            if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
                return Fail(error, "image size " + std::to_string(width) + "x" + std::to_string(height) +
                                       " out of range");
            }
            if (depth != 8 || channels == 0) {
                return Fail(error, "bit depth " + std::to_string(depth) + " with colour type " +
                                       std::to_string(colourType) + " is not read (8-bit grey, RGB, RGBA only)");
            }
            if (body[10] != 0 || body[11] != 0) return Fail(error, "unknown compression or filter method");
            if (body[12] != 0) return Fail(error, "interlaced images are not read");
            header = true;
        } else if (name == "IDAT") {
            if (!header) return Fail(error, "image data before the header");
            compressed.insert(compressed.end(), body, body + length);
        } else if (name == "IEND") {
            end = true;
        } else if ((type[0] & 0x20) == 0) {
            return Fail(error, "critical chunk " + name + " is not known");  // e.g. a palette
        }
        at += 12 + length;
    }
    // A file holding only IEND ends up here.
    if (!header) return Fail(error, "no IHDR chunk");

    // For a 4×3 RGBA image, stride is 16 and expected is 17 × 3 = 51.
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    const std::size_t expected = (stride + 1) * static_cast<std::size_t>(height);
    // One byte more than the image needs: data beyond it shows as a size mismatch.
    std::vector<std::uint8_t> raw(expected + 1);
    // `produced` goes in as the buffer's capacity and comes back as the number of bytes written.
    uLongf produced = static_cast<uLongf>(raw.size());
    const int status = uncompress(raw.data(), &produced, compressed.data(), static_cast<uLong>(compressed.size()));
    // When the data fills even the spare byte, zlib returns Z_BUF_ERROR with a full buffer.
    // Letting that through makes the size check below report too many bytes instead of a zlib
    // error.
    if (status != Z_OK && !(status == Z_BUF_ERROR && produced == raw.size())) {
        return Fail(error, "the image data does not inflate (zlib status " + std::to_string(status) + ")");
    }
    if (produced != expected) {
        return Fail(error, "the image data holds " + std::to_string(produced) + " bytes where " +
                               std::to_string(expected) + " are needed");
    }
    std::vector<std::uint8_t> rows;
    // At depth 8 each sample is one byte, so the channel count is the number of bytes per pixel.
    if (!Unfilter(raw, height, stride, channels, rows, error)) return false;

    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        // The unfiltered rows lie back to back, so pixel i starts at i × channels.
        const std::uint8_t* s = &rows[i * channels];
        std::uint8_t* d = &out.rgba[i * 4];
        switch (channels) {
        // A grey sample is copied into R, G and B.
        case 1: d[0] = d[1] = d[2] = s[0]; d[3] = 255; break;
        case 2: d[0] = d[1] = d[2] = s[0]; d[3] = s[1]; break;
        case 3: d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255; break;
        // Four channels: RGBA is copied as it is.
        default: std::memcpy(d, s, 4); break;
        }
    }
    return true;
}

bool ReadPngFile(const std::string& path, RgbaImage& out, std::string& error) {
    // Binary mode keeps the bytes unchanged.
    std::ifstream in(path, std::ios::binary);
    // Only a failure to open is caught here; a file that reads short is refused later by
    // DecodePng.
    if (!in) return Fail(error, "cannot be read");
    // The extra parentheses keep this a variable declaration rather than a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodePng(bytes, out, error);
}

}  // namespace keldor_compare
