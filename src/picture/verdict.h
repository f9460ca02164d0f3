// The verdict on a picture's pixels: whether they are all different colours
// of the palette the generator uses for a picture of that size, judged from
// a picture held whole or as a reader gives its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/byte_stream.h"
#include "picture/decoded_picture.h"

namespace huespiral {

struct CheckOptions {
    // A snapshot of a picture being painted: black pixels are not painted yet
    // and are left out; the painted ones must still all differ.
    bool unfinished = false;
};

struct PictureVerdict {
    bool passes = false;
    std::uint64_t paintedPixels = 0;   // every pixel unless options.unfinished
    std::uint64_t distinctColours = 0; // at least this many when uncomparedPixels > 0
    // Pixels of 16-bit colours between levels beyond the first WideColourLimit
    // such colours, which are not compared with one another.
    std::uint64_t uncomparedPixels = 0;
    std::string failure; // what fails, empty when it passes
};

// Passes when the picture has pixels, each channel of each (painted) pixel is
// a level of channelLevels(computeChannelSize(width * height)) and no colour
// repeats. image.pixels.size() == width * height * 3.
PictureVerdict checkPicture(const DecodedPicture& image, const CheckOptions& options = {});

// Distinct colours with 16-bit samples between levels compared with one
// another; pixels of colours beyond them are counted, not compared.
constexpr std::size_t WideColourLimit = std::size_t{1} << 18; // colours

struct StreamVerdict {
    PictureReadResult read;
    PictureVerdict verdict; // meaningful when read.read
};

// Reads the picture `read` finds in `stream` and judges it as checkPicture
// does, row by row: memory follows a row and the colours seen, one bit each.
// The first pixel named in a fault is the first from the top of those found
// as the pixels came: a repeat repeats a colour read before it.
StreamVerdict judgeStream(ByteStream& stream, const PictureReader& read, const CheckOptions& options = {});

} // namespace huespiral
