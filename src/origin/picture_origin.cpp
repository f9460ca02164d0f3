#include "origin/picture_origin.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/assert.h"
#include "origin/seed_pass.h"
#include "picture/picture_check.h"
#include "placement/generation.h"
#include "random/side_order.h"

namespace huespiral {
namespace {

// Placement steps that a wrong seed, making the same seed pass as the right
// one, survives only by chance: each paints its own pixels in its own order.
constexpr std::uint64_t AgreeingSteps = 1000;

std::uint64_t nonZeroPixels(std::span<const std::uint8_t> pixels) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        count += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1u : 0u;
    }
    return count;
}

// A generation of seedValue at `size`, ready for its first step, and how
// many of its pixels are non-zero so far.
struct Replay {
    Generation generation;
    std::size_t position = SeedPixelCount;
    std::uint64_t nonZero = 0;
};

Replay startReplay(ImageSize size, std::uint32_t seedValue) {
    Replay replay{prepareGeneration(size, seedValue, unseededRandSource())};
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        replay.nonZero += replay.generation.colourList[i] != 0 ? 1u : 0u;
    }
    return replay;
}

// Paints steps until the canvas has `target` non-zero pixels, every step is
// done, or agrees(placed) is false for a step. Each step paints at most one
// pixel, so the steps run in stretches as long as the pixels still missing
// (at most `stretch`), all steps of a stretch in the generation's own loop.
// Returns false when a step did not agree.
template <class Agrees>
bool paintUntil(Replay& replay, std::uint64_t target, std::uint64_t stretch, Agrees&& agrees) {
    const std::size_t end = replay.generation.pixelOrder.size();
    bool agreed = true;
    while (agreed && replay.nonZero < target && replay.position < end) {
        const std::uint64_t missing = std::min(target - replay.nonZero, stretch);
        const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(end, replay.position + missing));
        placeSteps(
            replay.generation, replay.position, to, [](std::size_t) {},
            [&](const PlacedPixel& placed) {
                replay.nonZero += placed.colour != 0 ? 1u : 0u;
                agreed = agreed && agrees(placed);
            });
        replay.position = to;
    }
    return agreed;
}

// Whether the first placement steps of seedValue paint what the picture
// shows: up to AgreeingSteps of those whose pixels the picture has painted.
bool firstStepsAgree(std::span<const std::uint8_t> pixels, ImageSize size, std::uint32_t seedValue) {
    Replay replay = startReplay(size, seedValue);
    const std::uint64_t target = std::min(nonZeroPixels(pixels), replay.nonZero + AgreeingSteps);
    return paintUntil(replay, target, 64, [&](const PlacedPixel& placed) {
        const std::uint8_t* rgb = pixels.data() + readingOffset(size, placed.pixel);
        return rgb[0] == redOf(placed.colour) && rgb[1] == greenOf(placed.colour) && rgb[2] == blueOf(placed.colour);
    });
}

std::string rgbText(const std::uint8_t* rgb) {
    return "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
}

} // namespace

std::uint64_t paintedPixelCount(std::span<const std::uint8_t> pixels, ImageSize size, bool blackSeed) {
    const std::uint64_t count = std::uint64_t{size.width} * size.height;
    const std::uint64_t painted = nonZeroPixels(pixels) + (blackSeed ? 1 : 0);
    return painted + 1 == count ? count : painted;
}

std::optional<PictureOrigin> findPictureOrigin(std::span<const std::uint8_t> pixels, ImageSize size) {
    const std::vector<SeedPassOrigin> origins = findSeedPassOrigins(pixels, size);
    if (origins.empty()) {
        return std::nullopt;
    }
    const SeedPassOrigin* chosen = &origins.front();
    if (origins.size() > 1) {
        // Only the placement tells these seeds apart. A picture that none of
        // them continues keeps the first, which --replay then shows.
        const auto agreeing = std::find_if(origins.begin(), origins.end(), [&](const SeedPassOrigin& origin) {
            return firstStepsAgree(pixels, size, clockLikeSeedValue(origin.seededState));
        });
        chosen = agreeing != origins.end() ? &*agreeing : chosen;
    }
    return PictureOrigin{clockLikeSeedValue(chosen->seededState), paintedPixelCount(pixels, size, chosen->blackSeed)};
}

std::optional<PictureOrigin> originOfPicture(const DecodedPictureResult& picture) {
    const DecodedPicture& image = picture.image;
    if (!picture.read || !image.wide.empty()) {
        return std::nullopt;
    }
    return findPictureOrigin(image.pixels, ImageSize{image.width, image.height});
}

std::optional<std::uint32_t> seedOfPicture(std::span<const std::uint8_t> pixels, ImageSize size) {
    const std::optional<PictureOrigin> origin = findPictureOrigin(pixels, size);
    if (!origin) {
        return std::nullopt;
    }
    return origin->seedValue;
}

ReplayComparison replayAndCompare(std::span<const std::uint8_t> pixels, ImageSize size, std::uint32_t seedValue) {
    HUESPIRAL_ASSERT(supportedSize(size) && pixels.size() == std::size_t{pixelCount(size)} * 3);
    Replay replay = startReplay(size, seedValue);
    paintUntil(replay, nonZeroPixels(pixels), pixelCount(size), [](const PlacedPixel&) { return true; });
    ReplayComparison comparison;
    const std::uint8_t* painted = replay.generation.canvas.bytes.data();
    // Reading order: the Canvas's rows from the last to the first.
    for (std::uint32_t row = 0; row < size.height; ++row) {
        const std::uint8_t* shown = pixels.data() + std::size_t{row} * size.width * 3;
        const std::uint8_t* repainted = painted + std::size_t{size.height - 1 - row} * size.width * 3;
        if (std::memcmp(shown, repainted, std::size_t{size.width} * 3) == 0) {
            continue;
        }
        for (std::uint32_t column = 0; column < size.width; ++column) {
            if (std::memcmp(shown + column * 3, repainted + column * 3, 3) != 0) {
                if (comparison.differing == 0) {
                    comparison.firstColumn = column;
                    comparison.firstRow = row;
                    std::memcpy(comparison.shown.data(), shown + column * 3, 3);
                    std::memcpy(comparison.repainted.data(), repainted + column * 3, 3);
                }
                ++comparison.differing;
            }
        }
    }
    return comparison;
}

int originFiles(const std::vector<std::string>& paths, bool replay, std::ostream& out, std::ostream& errors) {
    bool anyFailed = false;
    bool anyUnreadable = false;
    for (const std::string& path : paths) {
        const std::string name = pictureName(path);
        DecodedPictureResult picture;
        try {
            // The search looks pixels up anywhere: the picture is held, once.
            picture = readWholePicture(path);
        } catch (const std::bad_alloc&) {
            errors << "huespiral-check: " << name << ": out of memory" << std::endl;
            anyUnreadable = true;
            continue;
        }
        if (!picture.read && !picture.tooManyPixels) {
            errors << "huespiral-check: " << name << ": " << picture.error << std::endl;
            anyUnreadable = true;
            continue;
        }
        const DecodedPicture& image = picture.image;
        const ImageSize size{image.width, image.height};
        const std::optional<PictureOrigin> origin = originOfPicture(picture);
        if (!origin) {
            out << name << ": not painted by huespiral" << std::endl;
            anyFailed = true;
            continue;
        }
        out << name << ": painted by huespiral, seed " << origin->seedValue << ", " << image.width << " x "
            << image.height << ", " << origin->paintedPixels << " of " << pixelCount(size) << " pixels painted"
            << std::endl;
        if (!replay) {
            continue;
        }
        const ReplayComparison comparison = replayAndCompare(image.pixels, size, origin->seedValue);
        if (comparison.differing == 0) {
            out << name << ": replayed: identical" << std::endl;
            continue;
        }
        out << name << ": replayed: " << comparison.differing
            << (comparison.differing == 1 ? " pixel differs" : " pixels differ") << ", the first at column "
            << comparison.firstColumn << ", row " << comparison.firstRow << ": " << rgbText(comparison.shown.data())
            << " where the seed paints " << rgbText(comparison.repainted.data()) << std::endl;
        anyFailed = true;
    }
    return anyUnreadable ? 2 : anyFailed ? 1 : 0;
}

} // namespace huespiral
