// Pictures for the tests of the readers, the check and the checker program:
// files in every form they read, made by hand or through libspng's encoder,
// and the colours of a picture counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/types.h"
#include "picture/bmp_reader.h"
#include "picture/decoded_picture.h"

namespace huespiral {

using Bytes = std::vector<std::uint8_t>;

// Little-endian fields written into a file at `at`.
void putU16(Bytes& file, std::size_t at, std::uint16_t value);
void putU32(Bytes& file, std::size_t at, std::uint32_t value);

// Red, green and blue all differ per pixel and per row, so a swapped channel,
// a reversed row order or a lost padding byte changes the result.
Bytes asymmetricPixels(std::uint32_t width, std::uint32_t height);

// Rows of 3-byte pixels in the opposite order: the writer's Canvas (bottom
// row first) from a read picture (top row first), and back.
Bytes flipRows(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

// A picture's pixels (top row first) laid out at another size as a BMP of
// that size shows its stored rows: the Canvas's bytes in the same order.
// pixelCount(from) == pixelCount(to).
Bytes relaidPixels(std::span<const std::uint8_t> pixels, ImageSize from, ImageSize to);

// A picture of seedValue at `size` (top row first) with every pixel but the
// seed pixels moved one place on among those others, in Canvas order: the
// same colours, the seeds where they were.
Bytes otherPixelsMovedOn(std::span<const std::uint8_t> pixels, ImageSize size, std::uint32_t seedValue);

// The 3 x 2 picture: top row red, green, blue; bottom row 10 20 30 | 40 50 60
// | 70 80 90; each stored row has 9 pixel bytes and 3 padding bytes.
extern const Bytes HandMade3x2;
extern const Bytes HandMade3x2Pixels; // as read: top row first

// How a BMP other than the writer's is laid out.
struct BmpForm {
    std::uint32_t infoSize = 40; // 12: OS/2 1.x's core header
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 4> masks = {}; // red, green, blue, alpha
    bool topDown = false;
};

// `pixels` (rows of red, green, blue, top row first) stored in `form`;
// bytes no mask covers hold 0xEE, which must be ignored.
Bytes bmpOf(const BmpForm& form, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);

// A PNG of `samples` (rows top-down as the format stores them, 16-bit
// samples in host order), written by libspng's encoder, Adam7-interlaced
// when asked for; `filters` is libspng's choice of row filters
// (SPNG_FILTER_CHOICE_*), or its own default when negative.
Bytes pngOf(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth,
            const Bytes& samples, const std::vector<std::array<std::uint8_t, 3>>& palette = {}, bool interlaced = false,
            int filters = -1);

// Read pixels (top row first) as PNG samples of `channels` channels: alpha
// cycles through 0, 85, 170 and 255, and 16-bit samples are the 8-bit ones
// times 257.
Bytes pngSamples(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::size_t channels,
                 bool wide);

// A copy of a PNG whose header claims another size, its checksum made good.
Bytes withPngSize(Bytes file, std::uint32_t width, std::uint32_t height);

// Every colour of the palette for `pixels` pixels, in enumeration order.
std::vector<PackedColour> paletteColours(std::uint32_t pixels);

// A picture of the first width * height colours, in reading order.
DecodedPicture pictureOf(std::uint32_t width, std::uint32_t height, const std::vector<PackedColour>& colours);

// `colours` with the one at `pixel` replaced.
std::vector<PackedColour> with(std::vector<PackedColour> colours, std::size_t pixel, PackedColour colour);

// The number of different colours among 3-byte pixels.
std::size_t distinctColours(std::span<const std::uint8_t> pixels);

// What `read` makes of `file`, held whole; read as from a pipe (no size
// known beforehand, no going back) unless seekable.
DecodedPictureResult decodeAs(const PictureReader& read, std::span<const std::uint8_t> file, bool seekable = true);

// A BMP file's pixels in the writer's Canvas order (bottom row first);
// fails the test and returns nothing when the file is not read.
Bytes canvasOfBmp(std::span<const std::uint8_t> file);

// `read` gives what a reader makes of a whole file of `width` x 4,096
// pixels; expected: 4,096 x 4,096, every 24-bit colour once, decoded, and
// 4,097 x 4,096, more pixels than there are colours, refused as
// tooManyPixels with its size but no pixels.
void expectDecodedUpToTheLargestPalette(const std::function<DecodedPictureResult(std::uint32_t width)>& read);

} // namespace huespiral
