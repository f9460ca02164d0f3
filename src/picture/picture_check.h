// The checks of huespiral-check: reading a picture as BMP or PNG a row at a
// time, and testing as the rows come that its pixels are all different
// colours of the palette the generator uses for a picture of that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "picture/bmp_reader.h"

namespace huespiral {

// The picture name that stands for standard input.
constexpr const char* StandardInputName = "-";

// How messages name the picture at `path`: the path, or "(standard input)".
std::string pictureName(const std::string& path);

// What the formats the checker reads are, for messages.
extern const char* const ReadableFormats;

// Reads a BMP or PNG from `stream`, told apart by their signatures, giving
// its pixels to `sink` as they are read; other pictures are refused at their
// first bytes with a message naming their format, and a picture of more than
// DecodedPixelLimit pixels as tooManyPixels, without its pixels.
PictureReadResult readPicture(ByteStream& stream, const PictureSink& sink);

// The same for a whole file held in memory, the picture held whole.
DecodedPictureResult decodePicture(std::span<const std::uint8_t> file);

// The whole picture at `path` (StandardInputName: standard input), held, for
// callers that look pixels up anywhere: 3 bytes a pixel, and image.wide for
// 16-bit samples between levels. A path that is not a regular file is
// refused as the checker refuses it; std::bad_alloc when the picture does not
// fit in memory.
DecodedPictureResult readWholePicture(const std::string& path);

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

// Reads the picture from `stream` and judges it as checkPicture does, row by
// row: memory follows a row and the colours seen, one bit each. The first
// pixel named in a fault is the first from the top of those found as the
// pixels came: a repeat repeats a colour read before it.
StreamVerdict checkStream(ByteStream& stream, const CheckOptions& options = {});

// Checks each file in turn ("-": standard input): one line per readable file
// on `out` (a picture of too many pixels among them, which fails), one line
// per unreadable or malformed file on `errors`, and one for a file whose
// check ran out of memory. Returns 0 when every file
// passes, 2 when any could not be read or is malformed, else 1.
int checkFiles(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& errors);

} // namespace huespiral
