// Reading back BMP files: the writer's uncompressed 24-bit form and the
// 24- and 32-bit forms other programs write, OS/2's among them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "picture/byte_stream.h"
#include "picture/decoded_picture.h"

namespace huespiral {

// Reads a BMP from `stream` and gives its pixels to `sink` a piece of a row
// at a time, holding no more than such a piece. Accepts the signature "BM",
// an information header of 12 bytes (OS/2 1.x: 16-bit sizes, 24 bits per
// pixel, rows bottom-up) or of 40, 52, 56, 108 or 124 bytes, one plane, 24 or
// 32 bits per pixel, either no compression (blue, green, red and for 32 bits
// an unused byte) or bit fields whose red, green and blue masks each cover one
// whole byte of the pixel (an alpha mask is ignored), a width of zero or more,
// a height of either sign (negative: rows stored top-down), and rows padded to
// four bytes from the pixel-data offset on; bytes after the last row are
// ignored, and so are the file-size and image-size fields. The stream is read
// once, in order, whether a file or a pipe: rows come as stored, a
// truncation is found where the data ends, and the same bytes give the same
// result. A picture of more than DecodedPixelLimit pixels is refused at its
// header as tooManyPixels; reading stops as soon as the sink needs no more.
PictureReadResult readBmp(ByteStream& stream, const PictureSink& sink);

} // namespace huespiral
