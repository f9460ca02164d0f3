/*
 * Turns a dropped picture into its seed, size and one line of text. Both entry points end in
 * judge, which asks originVerdict; the BMP one first decodes the file from memory. A file that
 * cannot be decoded skips judge and gets an error line, unless it was refused for having too many
 * pixels.
 */
#include "web/origin_verdict.h"

#include "origin/picture_origin.h"
#include "picture/bmp_reader.h"
#include "picture/decoded_picture.h"

namespace huespiral {
namespace {

DroppedPicture judge(const std::string& name, const PicturePixels& picture) {
    const OriginVerdict verdict = originVerdict(name, picture, false);
    DroppedPicture dropped{std::nullopt, picture.size, verdict.lines};
    while (!dropped.line.empty() && dropped.line.back() == '\n') {
        dropped.line.pop_back();
    }
    // The origin is read only on a pass; otherwise seedValue stays empty.
    if (verdict.passes) {
        dropped.seedValue = verdict.origin->seedValue;
    }
    return dropped;
}

} // namespace

DroppedPicture judgeDroppedPixels(const std::string& name, std::span<const std::uint8_t> pixels, ImageSize size) {
    return judge(name, PicturePixels{pixels, size, false});
}

DroppedPicture judgeDroppedBmp(const std::string& name, std::span<const std::uint8_t> file) {
    ByteStream stream = memoryStream(file);
    const DecodedPictureResult picture = holdWholePicture(stream, readBmp);
    const DecodedPicture& image = picture.image;
    const ImageSize size{image.width, image.height};
    // Too many pixels falls through to judge, with an empty span.
    if (!picture.read && !picture.tooManyPixels) {
        return {std::nullopt, size, "huespiral-check: " + name + ": " + picture.error};
    }
    // A picture of more pixels than any palette is judged on its size alone.
    const std::span<const std::uint8_t> pixels =
        picture.read ? std::span(image.pixels) : std::span<const std::uint8_t>{};
    return judge(name, PicturePixels{pixels, size, !image.wide.empty()});
}

} // namespace huespiral
