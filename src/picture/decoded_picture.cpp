/*
 * Collects a streamed read into one picture in memory, and builds the results for reads that end
 * early. holdWholePicture hands the reader a sink that writes straight into its result's image,
 * then copies over how the read ended and either orders the wide pixels or drops the partial
 * picture.
 */
#include "picture/decoded_picture.h"

#include <algorithm>
#include <utility>

namespace huespiral {
namespace {

// A sink that stores every pixel given into `image`: sized on start, wide
// pixels collected as given.
PictureSink holdPicture(DecodedPicture& image) {
    return {[&image](std::uint32_t width, std::uint32_t height) {
                image = DecodedPicture{width, height, {}, {}};
                image.pixels.resize(std::size_t{width} * height * 3);
            },
            [&image](const PictureRow& row) {
                for (std::size_t i = 0; i < row.count; ++i) {
                    // Row 2 of a picture 20 wide, with firstColumn 4 and columnStep 8, puts its
                    // second pixel at 40 + 4 + 8 = 52, bytes 156 to 158.
                    const std::size_t pixel = std::size_t{row.row} * image.width + row.firstColumn + i * row.columnStep;
                    std::copy_n(row.rgb + i * 3, 3, image.pixels.data() + pixel * 3);
                    if (row.samples != nullptr) {
                        const std::uint16_t* rgb = row.samples + i * 3;
                        // An 8-bit v widens to v * 257, so 0xABAB is covered by its high byte, but
                        // 0xAB00 leaves a remainder and must be kept whole.
                        if (rgb[0] % 257 != 0 || rgb[1] % 257 != 0 || rgb[2] % 257 != 0) {
                            image.wide.push_back({static_cast<std::uint32_t>(pixel), {rgb[0], rgb[1], rgb[2]}});
                        }
                    }
                }
                return true;
            }};
}

} // namespace

PictureReadResult unreadable(std::string error) { return {false, 0, 0, std::move(error), false}; }

PictureReadResult stoppedBySink(std::uint32_t width, std::uint32_t height) {
    return {false, width, height, {}, false, true};
}

PictureReadResult tooManyPixels(std::uint32_t width, std::uint32_t height) {
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    const std::uint64_t count = std::uint64_t{width} * height;
    return {false, width, height,
            std::to_string(width) + " x " + std::to_string(height) + " is " + std::to_string(count) +
                " pixels, more than the " + std::to_string(DecodedPixelLimit) +
                " colours of the largest palette: not decoded",
            true};
}

DecodedPictureResult holdWholePicture(ByteStream& stream, const PictureReader& read) {
    DecodedPictureResult result;
    const PictureReadResult done = read(stream, holdPicture(result.image));
    result.read = done.read;
    result.error = done.error;
    result.tooManyPixels = done.tooManyPixels;
    if (done.read) {
        // An interlaced picture gives its wide pixels pass by pass.
        std::sort(result.image.wide.begin(), result.image.wide.end(),
                  [](const WidePixel& a, const WidePixel& b) { return a.pixel < b.pixel; });
    } else {
        // Rows stored before a failure are discarded here; the size comes from the reader's
        // result, as start may never have been called.
        result.image = DecodedPicture{done.width, done.height, {}, {}};
    }
    return result;
}

} // namespace huespiral
