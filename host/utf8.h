#pragma once
// UTF-8 read one code point at a time, for the wheel's words. Malformed input never stops a
// reader: each byte that does not start a well-formed sequence reads as one replacement.

#include <cstdint>

namespace keldor {

inline constexpr std::uint32_t kReplacementCodePoint = 0xFFFD;

// The code point at `p` (not at a terminator); `p` moves past it. Overlong forms,
// surrogates, values past U+10FFFF and cut sequences read as kReplacementCodePoint and move
// one byte, so a stray byte costs exactly one glyph.
inline std::uint32_t NextCodePoint(const char*& p) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned char b0 = s[0];
    if (b0 < 0x80) {
        ++p;
        return b0;
    }
    int length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, code = b0 & 0x1Fu, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, code = b0 & 0x0Fu, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, code = b0 & 0x07u, least = 0x10000;
    } else {
        ++p;
        return kReplacementCodePoint;
    }
    for (int i = 1; i < length; ++i) {
        // A terminator is not a continuation byte, so a cut sequence stops here.
        if ((s[i] & 0xC0) != 0x80) {
            ++p;
            return kReplacementCodePoint;
        }
        code = code << 6 | (s[i] & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++p;
        return kReplacementCodePoint;
    }
    p += length;
    return code;
}

// Code points in a terminated string.
inline std::uint32_t CountCodePoints(const char* text) {
    std::uint32_t count = 0;
    while (*text != '\0') {
        NextCodePoint(text);
        ++count;
    }
    return count;
}

// Appends the UTF-8 form of `code` (at most 4 bytes) at out; returns the bytes written.
inline int EncodeUtf8(std::uint32_t code, char* out) {
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | code >> 6);
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = char(0xE0 | code >> 12);
        out[1] = char(0x80 | (code >> 6 & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | code >> 18);
    out[1] = char(0x80 | (code >> 12 & 0x3F));
    out[2] = char(0x80 | (code >> 6 & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
}

}  // namespace keldor
