// Reading back uncompressed 24-bit BMP files such as the writer produces.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace huespiral {

// A picture read from a file: rows of red, green, blue bytes in the order the
// file stores them, so row 0 is the first stored row, the bottom row on screen
// (and row 0 of the Canvas the writer was given).
struct BmpImage {
    std::uint32_t width = 0;          // pixels
    std::uint32_t height = 0;         // pixels
    std::vector<std::uint8_t> pixels; // width * height * 3 bytes
};

struct BmpReadResult {
    bool read = false;
    BmpImage image;    // empty unless read
    std::string error; // what is wrong with the file when not read
};

// Parses a whole file held in memory. Accepts the signature "BM", a 40-byte
// information header, one plane, 24 bits per pixel, no compression, a width
// and height of zero or more (rows bottom-up), and rows padded to four bytes
// from the pixel-data offset on; bytes after the last row are ignored, and so
// are the file-size and image-size fields. Never reads outside `file` and
// allocates no more than the rows it holds.
BmpReadResult decodeBmp(std::span<const std::uint8_t> file);

} // namespace huespiral
