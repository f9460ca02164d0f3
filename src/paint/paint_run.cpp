/*
 * Turns checked options into what a run needs. settlePictureOrigin comes first, as it may replace
 * the seed and size that paintSettings then copies into the settings, with the file details from
 * paintFiles.
 */
#include "paint/paint_run.h"

#include <new>

#include "image/bmp.h"
#include "image/png_writer.h"
#include "origin/picture_origin.h"
#include "picture/picture_check.h"

namespace huespiral {

std::string settlePictureOrigin(PaintOptions& options) {
    if (options.fromPicture.empty()) {
        return {};
    }
    const std::string name = pictureName(options.fromPicture);
    OriginSearch search;
    ImageSize size;
    try {
        // The search looks pixels up anywhere: the picture is held, once.
        const DecodedPictureResult picture = readWholePicture(options.fromPicture);
        // A picture with too many pixels is not refused here but goes on to originOf, which gives
        // the verdict.
        if (!picture.read && !picture.tooManyPixels) {
            return name + ": " + picture.error;
        }
        const DecodedPicture& image = picture.image;
        size = {image.width, image.height};
        search = originOf({image.pixels, size, !image.wide.empty()});
    } catch (const std::bad_alloc&) {
        return name + ": out of memory";
    }
    if (!search.origin) {
        return name + ": not painted by huespiral: " + search.refusal;
    }
    // Seed and size are set together, and only once an origin is found; on any failure the options
    // stay as they were.
    options.seedValue = search.origin->seedValue;
    options.size = size;
    return {};
}

PictureFiles paintFiles(const PaintOptions& options) {
    PictureFiles files;
    files.folder = options.folder;
    files.onlyWhereFolderExists = false;
    files.digits = frameNumberDigits(options.frames);
    const bool png = options.format == PictureFormat::Png;
    files.extension = png ? ".png" : ".bmp";
    files.produce = png ? producePng : produceBmp;
    files.program = "huespiral-paint";
    return files;
}

RunSettings paintSettings(const PaintOptions& options) {
    RunSettings settings{options.size, options.seedValue, options.frames, {}, {}};
    settings.output.files = paintFiles(options);
    // The file details are filled in either way; this flag decides whether they are used.
    settings.output.writeFiles = writesFiles(options);
    return settings;
}

} // namespace huespiral
