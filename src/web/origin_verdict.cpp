#include "web/origin_verdict.h"

#include "origin/picture_origin.h"
#include "picture/bmp_reader.h"

namespace huespiral {

OriginVerdict originVerdict(const std::string& name, std::span<const std::uint8_t> pixels, ImageSize size) {
    OriginVerdict verdict;
    verdict.size = size;
    const std::optional<PictureOrigin> origin = findPictureOrigin(pixels, size);
    if (!origin) {
        verdict.line = name + ": not painted by huespiral";
        return verdict;
    }
    verdict.seedValue = origin->seedValue;
    verdict.line = name + ": painted by huespiral, seed " + std::to_string(origin->seedValue) + ", " +
                   std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                   std::to_string(origin->paintedPixels) + " of " + std::to_string(pixelCount(size)) +
                   " pixels painted";
    return verdict;
}

OriginVerdict bmpOriginVerdict(const std::string& name, std::span<const std::uint8_t> file) {
    const BmpReadResult picture = decodeBmp(file);
    const BmpImage& image = picture.image;
    const ImageSize size{image.width, image.height};
    if (picture.tooManyPixels) {
        return {std::nullopt, size, name + ": not painted by huespiral"};
    }
    if (!picture.read) {
        return {std::nullopt, size, "huespiral-check: " + name + ": " + picture.error};
    }
    // 16-bit samples between levels are no colour huespiral paints.
    if (!image.wide.empty()) {
        return {std::nullopt, size, name + ": not painted by huespiral"};
    }
    return originVerdict(name, image.pixels, size);
}

} // namespace huespiral
