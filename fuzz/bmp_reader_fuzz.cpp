// libFuzzer target: any bytes given to the picture reader (BMP or PNG), and
// every picture it accepts given to the palette check, as a finished picture
// and as a snapshot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "check/picture_check.h"
#include "check/png_reader.h"
#include "image/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace huespiral;
    const BmpReadResult result = decodePicture(std::span<const std::uint8_t>(data, size));
    if (!result.read) {
        if (result.error.empty() || !result.image.pixels.empty()) {
            std::abort();
        }
        return 0;
    }
    const BmpImage& image = result.image;
    const std::uint64_t count = std::uint64_t{image.width} * image.height;
    if (image.pixels.size() != count * 3) {
        std::abort();
    }
    if (size >= 2 && data[0] == 'B') {
        // A BMP picture is never larger than the file that held it.
        if (count * 3 > size || !image.wide.empty()) {
            std::abort();
        }
    } else if (count > DecodedPixelLimit || count > 8 * 1032 * std::uint64_t{size}) {
        // A PNG one is bounded before decoding: at most the largest palette,
        // and no more 1-bit samples than deflate can inflate from the file.
        std::abort();
    }
    for (std::size_t i = 0; i < image.wide.size(); ++i) {
        if (image.wide[i].pixel >= count || (i > 0 && image.wide[i].pixel <= image.wide[i - 1].pixel)) {
            std::abort();
        }
    }
    for (const bool unfinished : {false, true}) {
        const PictureVerdict verdict = checkPicture(image, CheckOptions{unfinished});
        if (verdict.passes != verdict.failure.empty() || verdict.paintedPixels > count ||
            verdict.distinctColours > verdict.paintedPixels) {
            std::abort();
        }
    }
    return 0;
}
