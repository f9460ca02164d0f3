#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: small valid pictures (valid-*.bmp,
valid-*.png) and files each broken in one way (bad-*). Run from anywhere; it
writes into the corpus/ folder beside this script, after removing the files
it wrote before. The tests read the same files and expect valid-* to be read
and bad-* to be refused."""
import glob
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
LARGE_OUT = os.path.join(HERE, "large-corpus")


def bmp(width, height, pixels, *, offset=None, info=40, planes=1, bits=24, compression=0, masks=None,
        top_down=False, signature=b"BM", gap=b"", trailing=b""):
    """pixels: rows of (r, g, b), bottom row first. masks: (red, green, blue,
    alpha) bit fields, written after a 40-byte header or inside a larger one."""
    pixel_bytes = 4 if bits == 32 else 3  # other depths are refused; their rows need not fit
    row_size = (pixel_bytes * width + 3) // 4 * 4
    if masks is None:
        where = (2, 1, 0)
    else:
        where = tuple(m.bit_length() // 8 - 1 if m else 3 for m in masks[:3])
    data = bytearray()
    for row in (reversed(pixels) if top_down else pixels):
        for colour in row:
            stored = bytearray(b"\xee" * pixel_bytes)
            for channel, at in enumerate(where):
                stored[at] = colour[channel]
            data += stored
        data += bytes(row_size - pixel_bytes * width)
    mask_fields = b""
    if masks is not None:
        count = {40: 4 if compression == 6 else 3, 52: 3}.get(info, 4)
        mask_fields = struct.pack("<" + "I" * count, *masks[:count])
    extra = b"\0" * max(0, info - 40 - len(mask_fields)) if info > 40 else b""
    header_size = 14 + 40 + len(mask_fields) + len(extra)
    if offset is None:
        offset = header_size + len(gap)
    header = signature + struct.pack("<IHHI", header_size + len(gap) + len(data), 0, 0, offset)
    header += struct.pack("<IiiHHIIiiII", info, width, -height if top_down else height, planes, bits,
                          compression, len(data), 0, 0, 0, 0)
    return header + mask_fields + extra + gap + bytes(data) + trailing


def core_bmp(width, height, pixels, *, bits=24):
    """An OS/2 1.x BMP: the 12-byte core header, 16-bit unsigned sizes, rows
    bottom-up; pixels: rows of (r, g, b), bottom row first."""
    row_size = (3 * width + 3) // 4 * 4
    data = bytearray()
    for row in pixels:
        for r, g, b in row:
            data += bytes((b, g, r))
        data += bytes(row_size - 3 * width)
    header = b"BM" + struct.pack("<IHHI", 26 + len(data), 0, 0, 26)
    return header + struct.pack("<IHHHH", 12, width, height, 1, bits) + bytes(data)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rows, *, colour_type=2, depth=8, plte=None, ihdr_size=None):
    """rows: top row first, each a bytes object of samples (16-bit ones big-endian)."""
    w, h = ihdr_size or (width, height)
    body = b"".join(b"\0" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 0))
    if plte:
        out += png_chunk(b"PLTE", plte)
    return out + png_chunk(b"IDAT", zlib.compress(body, 9)) + png_chunk(b"IEND", b"")


def png_rows(pixels, channels=3, depth=8, alpha=255):
    """pixels: rows of (r, g, b), bottom row first, as PNG rows top row first."""
    rows = []
    for row in reversed(pixels):
        samples = []
        for colour in row:
            samples += list(colour) + ([alpha] if channels == 4 else [])
        if depth == 16:
            rows.append(b"".join(struct.pack(">H", v * 257) for v in samples))
        else:
            rows.append(bytes(samples))
    return rows


def palette_picture(width, height, levels):
    colours = [(r, g, b) for r in levels for g in levels for b in levels]
    return [colours[y * width:(y + 1) * width] for y in range(height)]


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in glob.glob(os.path.join(OUT, "valid-*")) + glob.glob(os.path.join(OUT, "bad-*")):
        os.remove(old)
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
        "valid-3x2-core-header-12.bmp": core_bmp(3, 2, small),
        "valid-8x8-core-header-palette.bmp": core_bmp(8, 8, palette_picture(8, 8, [0, 85, 170, 255])),
        "bad-core-header-8-bit.bmp": core_bmp(3, 2, small, bits=8),
        "bad-core-header-cut.bmp": core_bmp(3, 2, small)[:24],
        "bad-info-header-16.bmp": bmp(3, 2, small, info=16),
        "bad-info-header-124-cut.bmp": bmp(3, 2, small, info=124)[:100],
        "bad-info-header-64.bmp": bmp(3, 2, small, info=64),
        "bad-bitfields-5-bit.bmp": bmp(3, 2, small, bits=32, compression=3, masks=(0x7C00, 0x3E0, 0x1F, 0)),
        "bad-bitfields-overlap.bmp": bmp(3, 2, small, bits=32, compression=3, masks=(0xFF, 0xFF, 0xFF00, 0)),
        "valid-3x2-top-down.bmp": bmp(3, 2, small, top_down=True),
        "valid-3x2-32-bit.bmp": bmp(3, 2, small, bits=32),
        "valid-3x2-bitfields-after-header.bmp": bmp(3, 2, small, bits=32, compression=3,
                                                    masks=(0xFF0000, 0xFF00, 0xFF, 0)),
        "valid-3x2-alpha-bitfields.bmp": bmp(3, 2, small, bits=32, compression=6,
                                             masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
        "valid-5x3-52-bitfields-24-bit.bmp": bmp(5, 3, [[(x * 40, y * 80, 7) for x in range(5)] for y in range(3)],
                                                 info=52, compression=3, masks=(0xFF, 0xFF00, 0xFF0000, 0)),
        "valid-3x2-56-argb.bmp": bmp(3, 2, small, info=56, bits=32, compression=3,
                                     masks=(0xFF00, 0xFF0000, 0xFF000000, 0xFF)),
        "valid-3x2-108-top-down.bmp": bmp(3, 2, small, info=108, top_down=True),
        "valid-8x8-124-bitfields-top-down.bmp": bmp(8, 8, palette_picture(8, 8, [0, 85, 170, 255]), info=124,
                                                    bits=32, compression=3,
                                                    masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), top_down=True),
        "valid-3x2-rgb.png": png(3, 2, png_rows(small)),
        "valid-3x2-rgba.png": png(3, 2, png_rows(small, 4), colour_type=6),
        "valid-3x2-rgb-16.png": png(3, 2, png_rows(small, 3, 16), colour_type=2, depth=16),
        "valid-8x8-rgba-16.png": png(8, 8, png_rows(palette_picture(8, 8, [0, 85, 170, 255]), 4, 16),
                                     colour_type=6, depth=16),
        # 16-bit samples one above a level: outside every palette.
        "valid-2x1-rgb-16-between.png": png(2, 1, [struct.pack(">HHHHHH", 1, 0, 0, 65535, 65534, 0)], depth=16),
        "valid-2x2-grey.png": png(2, 2, [b"\x00\x40", b"\x80\xff"], colour_type=0),
        "valid-2x2-indexed.png": png(2, 2, [b"\x00\x01", b"\x02\x00"], colour_type=3, depth=8,
                                     plte=bytes([0, 0, 0, 255, 0, 0, 0, 0, 255])),
        "bad-png-truncated.png": png(3, 2, png_rows(small))[:-20],
        "bad-png-end-chunk-cut.png": png(3, 2, png_rows(small))[:-2],
        "bad-png-too-many-pixels.png": png(3, 2, png_rows(small), ihdr_size=(4097, 4096)),
        "bad-png-rows-missing.png": png(3, 2, png_rows(small), ihdr_size=(3, 40)),
        "bad-png-bad-depth.png": png(3, 2, png_rows(small), depth=7),
        "bad-gif.gif": b"GIF89a\x03\x00\x02\x00\x00\x00\x00;",
        "bad-jpeg.jpg": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01",
        "bad-negative-width.bmp": bmp(3, 2, small)[:18] + struct.pack("<i", -3) + good[22:],
        "bad-offset-beyond-end.bmp": bmp(3, 2, small, offset=1000),
        "bad-offset-inside-header.bmp": bmp(3, 2, small, offset=20),
        "bad-huge-sizes.bmp": good[:18] + struct.pack("<ii", 0x7FFFFFFF, 0x7FFFFFFF) + good[26:],
        "bad-rows-wrap-32-bits.bmp": good[:18] + struct.pack("<ii", 0x10000, 0x5556) + good[26:],
    }
    for name, content in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(content)


def large_seeds():
    """Seeds of large_picture_fuzz: a size (index into its table), form flags
    (1: 32-bit, 2: top-down, 4: bit fields in a 124-byte header, 8: judged as
    a snapshot, 16: starting black), then edits of a 24-bit pixel index and an
    rgb colour."""
    def edit(pixel, rgb):
        return struct.pack("<I", pixel)[:3] + bytes(rgb)
    os.makedirs(LARGE_OUT, exist_ok=True)
    for old in glob.glob(os.path.join(LARGE_OUT, "*")):
        os.remove(old)
    seeds = {
        "untouched-512x512": bytes([1, 0]),
        "untouched-one-below-threshold": bytes([0, 0]),
        "one-repeat-32-bit-top-down": bytes([1, 1 | 2]) + edit(1000, (0, 0, 12)),
        "snapshot-bitfields": bytes([4, 4 | 8 | 16]) + edit(5, (255, 0, 0)) + edit(70000, (0, 4, 8)),
        "off-level-one-column": bytes([3, 1]) + edit(262143, (1, 2, 3)),
    }
    for name, content in seeds.items():
        with open(os.path.join(LARGE_OUT, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
    large_seeds()
