#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: small valid pictures (valid-*.bmp) and
files each broken in one way (bad-*.bmp). Run from anywhere; it writes into
the corpus/ folder beside this script. The tests read the same files and
expect valid-* to be read and bad-* to be refused."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")


def bmp(width, height, pixels, *, offset=54, info=40, planes=1, bits=24, compression=0,
        signature=b"BM", gap=b"", trailing=b""):
    """pixels: rows of (r, g, b), stored first row first (the bottom row)."""
    row_size = 3 * width + width % 4
    data = bytearray()
    for row in pixels:
        for r, g, b in row:
            data += bytes((b, g, r))
        data += bytes(row_size - 3 * width)
    header = signature + struct.pack("<IHHI", 54 + len(gap) + len(data), 0, 0, offset)
    header += struct.pack("<IiiHHIIiiII", info, width, height, planes, bits, compression,
                          len(data), 0, 0, 0, 0)
    return header + gap + bytes(data) + trailing


def palette_picture(width, height, levels):
    colours = [(r, g, b) for r in levels for g in levels for b in levels]
    return [colours[y * width:(y + 1) * width] for y in range(height)]


def main():
    os.makedirs(OUT, exist_ok=True)
    small = [[(10, 20, 30), (40, 50, 60), (70, 80, 90)],
             [(255, 0, 0), (0, 255, 0), (0, 0, 255)]]
    good = bmp(3, 2, small)
    files = {
        "valid-3x2.bmp": good,
        "valid-1x1.bmp": bmp(1, 1, [[(1, 2, 3)]]),
        "valid-0x0.bmp": bmp(0, 0, []),
        "valid-0x7-empty-rows.bmp": bmp(0, 7, [[] for _ in range(7)]),
        "valid-5x3-gap-and-trailing.bmp": bmp(5, 3, [[(x * 40, y * 80, 7) for x in range(5)] for y in range(3)],
                                              offset=60, gap=b"\xaa" * 6, trailing=b"\x55" * 5),
        # 64 pixels: exactly the 4-level palette, each colour once.
        "valid-8x8-palette.bmp": bmp(8, 8, palette_picture(8, 8, [0, 85, 170, 255])),
        "bad-signature.bmp": b"BA" + good[2:],
        "bad-empty.bmp": b"",
        "bad-one-byte.bmp": b"B",
        "bad-truncated-header.bmp": good[:30],
        "bad-truncated-rows.bmp": good[:-1],
        "bad-16-bit.bmp": bmp(3, 2, small, bits=16),
        "bad-compressed.bmp": bmp(3, 2, small, compression=1),
        "bad-planes.bmp": bmp(3, 2, small, planes=2),
        "bad-info-header-12.bmp": bmp(3, 2, small, info=12),
        "bad-info-header-124.bmp": bmp(3, 2, small, info=124),
        "bad-negative-width.bmp": bmp(3, 2, small)[:18] + struct.pack("<i", -3) + good[22:],
        "bad-negative-height.bmp": bmp(3, 2, small)[:22] + struct.pack("<i", -2) + good[26:],
        "bad-offset-beyond-end.bmp": bmp(3, 2, small, offset=1000),
        "bad-offset-inside-header.bmp": bmp(3, 2, small, offset=20),
        "bad-huge-sizes.bmp": good[:18] + struct.pack("<ii", 0x7FFFFFFF, 0x7FFFFFFF) + good[26:],
        "bad-rows-wrap-32-bits.bmp": good[:18] + struct.pack("<ii", 0x10000, 0x5556) + good[26:],
    }
    for name, content in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
