// The checks of huespiral-check: reading a picture file with a bounded read,
// decoding it as BMP or PNG, and testing that its pixels are all different
// colours of the palette the generator uses for a picture of that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "image/bmp_reader.h"

namespace huespiral {

// The largest palette has DecodedPixelLimit colours. Stored as plainly as any form the
// checker reads, a picture of that many pixels takes at most 8 bytes a pixel
// (a 16-bit RGBA PNG without compression; a BMP needs 4), 128 MiB; twice that
// leaves room for headers and whatever a file holds beside its pixels, and
// nothing larger is read into memory.
constexpr std::size_t CheckFileLimit = std::size_t{256} << 20; // bytes

struct FileReadResult {
    bool read = false;
    std::vector<std::uint8_t> bytes;
    std::string error; // the reason when not read
};

// The whole file at path, refused when it is not a regular file or holds more
// than `limit` bytes; never reads more than limit + 1 bytes, and never waits
// for a writer (a FIFO is refused at once).
FileReadResult readFileBounded(const std::string& path, std::size_t limit);

// All of standard input, bounded the same way; a pipe or terminal is read to
// its end, a directory refused.
FileReadResult readStandardInputBounded(std::size_t limit);

// The picture name that stands for standard input.
constexpr const char* StandardInputName = "-";

// What the formats the checker reads are, for messages.
extern const char* const ReadableFormats;

// Decodes a whole file as BMP or PNG, told apart by their signatures; other
// pictures are refused with a message naming their format, and a picture of
// more than DecodedPixelLimit pixels as tooManyPixels, without its pixels.
BmpReadResult decodePicture(std::span<const std::uint8_t> file);

struct CheckOptions {
    // A snapshot of a picture being painted: black pixels are not painted yet
    // and are left out; the painted ones must still all differ.
    bool unfinished = false;
};

struct PictureVerdict {
    bool passes = false;
    std::uint64_t paintedPixels = 0; // every pixel unless options.unfinished
    std::uint64_t distinctColours = 0;
    std::string failure; // what fails, empty when it passes
};

// Passes when the picture has pixels, each channel of each (painted) pixel is
// a level of channelLevels(computeChannelSize(width * height)) and no colour
// repeats. image.pixels.size() == width * height * 3.
PictureVerdict checkPicture(const BmpImage& image, const CheckOptions& options = {});

// Checks each file in turn ("-": standard input): one line per readable file
// on `out` (a picture of too many pixels among them, which fails), one line
// per unreadable or malformed file on `errors`. Returns 0 when every file
// passes, 2 when any could not be read or is malformed, else 1.
int checkFiles(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& errors);

} // namespace huespiral
