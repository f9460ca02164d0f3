// libFuzzer target: any bytes given to the BMP reader, and every picture it
// accepts given to the palette check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "check/picture_check.h"
#include "image/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace huespiral;
    const BmpReadResult result = decodeBmp(std::span<const std::uint8_t>(data, size));
    if (!result.read) {
        if (result.error.empty() || !result.image.pixels.empty()) {
            std::abort();
        }
        return 0;
    }
    const BmpImage& image = result.image;
    // The picture can never be larger than the file that held it.
    const std::uint64_t bytes = std::uint64_t{image.width} * image.height * 3;
    if (image.pixels.size() != bytes || bytes > size) {
        std::abort();
    }
    const PictureVerdict verdict = checkPicture(image);
    if (verdict.passes != verdict.failure.empty()) {
        std::abort();
    }
    return 0;
}
