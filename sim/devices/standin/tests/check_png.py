#!/usr/bin/env python3
"""Decodes a PNG written by png_sample_tool with zlib and compares it with the same pattern."""
import struct
import sys
import zlib


def pattern(x, y):
    if y < 40:
        return 0xFF102030
    if y < 80:
        return 0xFF000000 | (x & 0xFF) << 16 | y << 8
    h = ((x * 2654435761) & 0xFFFFFFFF) ^ ((y * 40503) & 0xFFFFFFFF)
    if y % 3 == 0:
        return (h ^ (h >> 13)) & 0xFFFFFFFF
    return ((x // 7) * 0x01030507) & 0xFFFFFFFF


def main(path, width, height):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        assert zlib.crc32(kind + body) == crc, "CRC of %s" % kind
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert header == (width, height, 8, 6, 0, 0, 0), header
    raw = zlib.decompress(idat)  # also verifies the Adler-32 trailer
    stride = width * 4 + 1
    assert len(raw) == stride * height, len(raw)
    for y in range(height):
        assert raw[y * stride] == 0, "filter byte"
        for x in range(width):
            r, g, b, a = raw[y * stride + 1 + 4 * x:y * stride + 5 + 4 * x]
            got = a << 24 | r << 16 | g << 8 | b
            want = pattern(x, y)
            assert got == want, "pixel %d,%d: %08x != %08x" % (x, y, got, want)
    print("decoded %dx%d, %d bytes compressed to %d" % (width, height, len(raw), len(idat)))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
