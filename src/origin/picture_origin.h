// huespiral-check --origin: the seed a picture was painted from, found from
// its seed pixels, and the picture painted again from it to compare.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "common/types.h"
#include "picture/bmp_reader.h"

namespace huespiral {

// `pixels` below: width * height pixels of red, green and blue bytes in
// reading order, the top row first, as decodePicture gives them.

struct PictureOrigin {
    std::uint32_t seedValue = 0;     // of the seed values that paint it, the one a clock can give
    std::uint64_t paintedPixels = 0; // paintedPixelCount
};

// The pixels a picture shows painted: the non-zero ones, a black seed, and
// the last zero pixel where every other one is painted (the picture is then
// finished, its last black painted). Black painted elsewhere in a snapshot
// looks unpainted and is not counted.
std::uint64_t paintedPixelCount(std::span<const std::uint8_t> pixels, ImageSize size, bool blackSeed);

// The seed of a picture huespiral painted: the seed whose seed pass painted
// all 100 of its seed pixels with their colours. Where several seeds make
// that same seed pass, the one whose first placement steps match the picture.
// Nothing when no seed explains it or no picture of that size can be painted.
std::optional<PictureOrigin> findPictureOrigin(std::span<const std::uint8_t> pixels, ImageSize size);

// findPictureOrigin for a picture as a reader gives it: nothing for one not
// read (of more pixels than any palette) or with 16-bit samples between
// levels, which are no colour huespiral paints.
std::optional<PictureOrigin> originOfPicture(const DecodedPictureResult& picture);

// findPictureOrigin's seed value alone.
std::optional<std::uint32_t> seedOfPicture(std::span<const std::uint8_t> pixels, ImageSize size);

struct ReplayComparison {
    std::uint64_t differing = 0; // pixels whose bytes differ
    // The first differing pixel in reading order, from the top-left.
    std::uint32_t firstColumn = 0;
    std::uint32_t firstRow = 0;
    std::array<std::uint8_t, 3> shown = {};     // its red, green and blue in the picture
    std::array<std::uint8_t, 3> repainted = {}; // and as painted again
};

// Paints seedValue at `size` again, stopping at the first step whose canvas
// has as many non-zero pixels as the picture (the end for a finished
// picture), and compares every pixel with the picture's. The size can be
// painted.
ReplayComparison replayAndCompare(std::span<const std::uint8_t> pixels, ImageSize size, std::uint32_t seedValue);

// huespiral-check --origin [--replay]: each file in turn ("-": standard
// input), one line on `out` (two with replay) per readable file, one line on
// `errors` per unreadable or malformed one. Returns 0 when every picture's
// seed is found (and replays identical), 2 when any file could not be read or
// is malformed, else 1.
int originFiles(const std::vector<std::string>& paths, bool replay, std::ostream& out, std::ostream& errors);

} // namespace huespiral
