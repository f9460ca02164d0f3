// Uncompressed 24-bit BMP output of a picture held as rows of red, green,
// blue bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace huespiral {

// Bytes per stored row: 3 * width + (width mod 4), a multiple of four.
std::uint32_t bmpRowSize(std::uint32_t width);

// Hands the whole file, header first, to `sink` in blocks of at most a few
// tens of kilobytes, in file order; stops early when sink returns false.
// Returns false when it stopped early. pixels.size() == width * height * 3.
bool produceBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                const std::function<bool(std::span<const std::uint8_t>)>& sink);

// The whole file in memory.
std::vector<std::uint8_t> encodeBmp(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

struct BmpWriteResult {
    bool written = false;
    std::string error; // the system's reason when not written
};

// How writeBmp goes about its work; the defaults are what the program uses,
// the other settings let tests reach the rare paths.
struct BmpWriteOptions {
    // The part of each temporary name that differs between attempts; empty:
    // random numbers from the system.
    std::function<std::uint64_t()> nameSuffix;
};

// Writes the file at path through a temporary file beside it, renamed into
// place only once complete: a failure leaves no partial or temporary file and
// any older file of that name as it was. The directory is never created.
BmpWriteResult writeBmp(std::span<const std::uint8_t> pixels, const std::string& path, std::uint32_t width,
                        std::uint32_t height, const BmpWriteOptions& options = {});

} // namespace huespiral
