#include "origin/picture_origin.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/assert.h"
#include "origin/seed_pass.h"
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

std::optional<PictureOrigin> originOf(const PicturePixels& picture) {
    if (picture.wideColours) {
        return std::nullopt;
    }
    return findPictureOrigin(picture.pixels, picture.size);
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

OriginVerdict originVerdict(std::string_view name, const PicturePixels& picture, bool replay) {
    const std::string named = std::string(name) + ": ";
    const std::optional<PictureOrigin> origin = originOf(picture);
    if (!origin) {
        return {named + "not painted by huespiral\n", false};
    }
    const ImageSize size = picture.size;
    OriginVerdict verdict{named + "painted by huespiral, seed " + std::to_string(origin->seedValue) + ", " +
                              std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                              std::to_string(origin->paintedPixels) + " of " + std::to_string(pixelCount(size)) +
                              " pixels painted\n",
                          true};
    if (!replay) {
        return verdict;
    }
    const ReplayComparison comparison = replayAndCompare(picture.pixels, size, origin->seedValue);
    if (comparison.differing == 0) {
        verdict.lines += named + "replayed: identical\n";
        return verdict;
    }
    verdict.lines += named + "replayed: " + std::to_string(comparison.differing) +
                     (comparison.differing == 1 ? " pixel differs" : " pixels differ") + ", the first at column " +
                     std::to_string(comparison.firstColumn) + ", row " + std::to_string(comparison.firstRow) + ": " +
                     rgbText(comparison.shown.data()) + " where the seed paints " +
                     rgbText(comparison.repainted.data()) + "\n";
    verdict.passes = false;
    return verdict;
}

} // namespace huespiral
