// Uncompressed 24-bit BMP output of a picture held as rows of red, green,
// blue bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace huespiral {

constexpr std::uint32_t BmpHeaderSize = 54; // bytes: the file header and the information header

// Bytes per stored row: 3 * width + (width mod 4), a multiple of four.
std::uint32_t bmpRowSize(std::uint32_t width);

// Bytes of the whole file: the header and height rows of bmpRowSize(width).
std::uint64_t bmpFileSize(std::uint32_t width, std::uint32_t height);

// Hands the whole file, header first, to `sink` in file order: the header,
// then blocks of as many whole rows as fit in 64 KiB (one row where a row is
// longer); stops early when sink returns false.
// Returns false when it stopped early. pixels.size() == width * height * 3.
bool produceBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                const std::function<bool(std::span<const std::uint8_t>)>& sink);

// The whole file in memory.
std::vector<std::uint8_t> encodeBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

} // namespace huespiral
