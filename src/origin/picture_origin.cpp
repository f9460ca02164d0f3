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

std::uint64_t nonZeroPixels(std::span<const std::uint8_t> pixels) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        count += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1u : 0u;
    }
    return count;
}

// A generation of seedValue at `size`, ready for its next step, and how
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

// Paints steps until the canvas has `target` non-zero pixels, the step at
// position `end` is reached, or keepGoing(placed) is false for a step. Each
// step paints at most one pixel, so the steps run in stretches as long as
// the pixels still missing (at most `stretch`), all steps of a stretch in
// the generation's own loop; the rest of a stretch is painted after a step
// that stops it. end <= pixelOrder.size().
template <class KeepGoing>
void paintUntil(Replay& replay, std::uint64_t target, std::size_t end, std::uint64_t stretch, KeepGoing&& keepGoing) {
    bool going = true;
    while (going && replay.nonZero < target && replay.position < end) {
        const std::uint64_t missing = std::min(target - replay.nonZero, stretch);
        const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(end, replay.position + missing));
        placeSteps(
            replay.generation, replay.position, to, [](std::size_t) {},
            [&](const PlacedPixel& placed) {
                replay.nonZero += placed.colour != 0 ? 1u : 0u;
                going = going && keepGoing(placed);
            });
        replay.position = to;
    }
}

// The picture's column and row of Canvas pixel `pixel`, from the top-left.
std::string placeText(ImageSize size, std::uint32_t pixel) {
    return "column " + std::to_string(pixel % size.width) + ", row " +
           std::to_string(size.height - 1 - pixel / size.width);
}

std::string rgbText(const std::uint8_t* rgb) {
    return "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
}

// The first placement steps of a replay held to the picture.
struct FirstSteps {
    std::uint64_t agreeing = 0; // steps from the first that paint what the picture shows
    bool differs = false;       // the step after them paints something else:
    PlacedPixel differing;      // this
};

// Paints the replay's first steps, ComparedSteps of them or fewer where the
// picture shows fewer pixels painted, and compares each step's pixel with
// the picture's; stops at the first that differs.
FirstSteps compareFirstSteps(Replay& replay, std::span<const std::uint8_t> pixels, ImageSize size) {
    FirstSteps steps;
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(replay.generation.pixelOrder.size(), replay.position + ComparedSteps));
    // Stretches short enough that a differing step wastes little painting.
    paintUntil(replay, nonZeroPixels(pixels), end, 64, [&](const PlacedPixel& placed) {
        const std::uint8_t* rgb = pixels.data() + readingOffset(size, placed.pixel);
        if (rgb[0] == redOf(placed.colour) && rgb[1] == greenOf(placed.colour) && rgb[2] == blueOf(placed.colour)) {
            ++steps.agreeing;
            return true;
        }
        steps.differs = true;
        steps.differing = placed;
        return false;
    });
    return steps;
}

// A search's answer, and the generation of the seed it names, painted as far
// as its steps were compared, for a replay to go on from.
struct Search {
    OriginSearch answer;
    std::optional<Replay> replay;
};

std::string refusalOfSize(ImageSize size) {
    switch (paintableSize(size.width, size.height)) {
    case PaintableSize::SeedsFillIt:
        return "huespiral paints no picture of " + std::to_string(SeedPixelCount) + " pixels or fewer";
    case PaintableSize::MorePixelsThanColours:
        return "huespiral paints no picture of more than " + std::to_string(LargestPalette) + " pixels";
    case PaintableSize::Yes: break;
    }
    return {};
}

Search search(std::span<const std::uint8_t> pixels, ImageSize size) {
    if (const std::string refusal = refusalOfSize(size); !refusal.empty()) {
        return {{std::nullopt, refusal}, std::nullopt};
    }
    const std::vector<SeedPassOrigin> origins = findSeedPassOrigins(pixels, size);
    if (origins.empty()) {
        return {{std::nullopt, "no seed paints its " + std::to_string(SeedPixelCount) + " seed pixels"}, std::nullopt};
    }
    // Usually one seed pass; where there are more, only the placement tells
    // them apart, and the refusal speaks of the one that went furthest.
    std::string refusal;
    std::uint64_t furthest = 0;
    for (const SeedPassOrigin& origin : origins) {
        const std::uint32_t seedValue = clockLikeSeedValue(origin.seededState);
        Replay replay = startReplay(size, seedValue);
        const FirstSteps steps = compareFirstSteps(replay, pixels, size);
        if (!steps.differs) {
            const PictureOrigin found{seedValue, paintedPixelCount(pixels, size, origin.blackSeed), steps.agreeing};
            return {{found, {}}, std::move(replay)};
        }
        if (refusal.empty() || steps.agreeing > furthest) {
            furthest = steps.agreeing;
            const PlacedPixel& placed = steps.differing;
            const std::array<std::uint8_t, 3> painted = {redOf(placed.colour), greenOf(placed.colour),
                                                         blueOf(placed.colour)};
            refusal = "the seed pixels match seed " + std::to_string(seedValue) + ", but step " +
                      std::to_string(steps.agreeing + 1) + " paints " + rgbText(painted.data()) + " at " +
                      placeText(size, placed.pixel) + " where the picture shows " +
                      rgbText(pixels.data() + readingOffset(size, placed.pixel));
        }
    }
    return {{std::nullopt, refusal}, std::nullopt};
}

Search searchOf(const PicturePixels& picture) {
    if (picture.wideColours) {
        return {{std::nullopt, "some pixel has 16-bit samples between the palette's levels"}, std::nullopt};
    }
    return search(picture.pixels, picture.size);
}

// Paints the replay on to the first step whose canvas has as many non-zero
// pixels as the picture (the end for a finished picture), and compares every
// pixel with the picture's.
ReplayComparison finishAndCompare(Replay& replay, std::span<const std::uint8_t> pixels, ImageSize size) {
    paintUntil(replay, nonZeroPixels(pixels), replay.generation.pixelOrder.size(), pixelCount(size),
               [](const PlacedPixel&) { return true; });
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

// "the seed pixels and the first K steps", or the seed pixels alone where
// the picture shows no step painted.
std::string comparedText(std::uint64_t steps) {
    return steps == 0   ? "the seed pixels"
           : steps == 1 ? "the seed pixels and the first step"
                        : "the seed pixels and the first " + std::to_string(steps) + " steps";
}

} // namespace

std::uint64_t paintedPixelCount(std::span<const std::uint8_t> pixels, ImageSize size, bool blackSeed) {
    const std::uint64_t count = std::uint64_t{size.width} * size.height;
    const std::uint64_t painted = nonZeroPixels(pixels) + (blackSeed ? 1 : 0);
    return painted + 1 == count ? count : painted;
}

OriginSearch searchPictureOrigin(std::span<const std::uint8_t> pixels, ImageSize size) {
    return search(pixels, size).answer;
}

std::optional<PictureOrigin> findPictureOrigin(std::span<const std::uint8_t> pixels, ImageSize size) {
    return searchPictureOrigin(pixels, size).origin;
}

OriginSearch originOf(const PicturePixels& picture) { return searchOf(picture).answer; }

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
    return finishAndCompare(replay, pixels, size);
}

OriginVerdict originVerdict(std::string_view name, const PicturePixels& picture, bool replay) {
    const std::string refused = std::string(name) + ": not painted by huespiral: ";
    Search found = searchOf(picture);
    if (!found.answer.origin) {
        return {refused + found.answer.refusal + "\n", false, std::nullopt};
    }
    const PictureOrigin& origin = *found.answer.origin;
    const ImageSize size = picture.size;
    const std::string seedText = "seed " + std::to_string(origin.seedValue);
    const std::string sizeText = std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                                 std::to_string(origin.paintedPixels) + " of " + std::to_string(pixelCount(size)) +
                                 " pixels painted";
    const std::string compared = comparedText(origin.comparedSteps) + " match " + seedText;
    if (!replay) {
        return {std::string(name) + ": " + compared + ", " + sizeText + "; not replayed\n", true, origin};
    }
    const ReplayComparison comparison = finishAndCompare(*found.replay, picture.pixels, size);
    if (comparison.differing == 0) {
        return {std::string(name) + ": painted by huespiral, " + seedText + ", " + sizeText +
                    "; replayed: every pixel the same\n",
                true, origin};
    }
    return {refused + compared + ", but replayed, " + std::to_string(comparison.differing) +
                (comparison.differing == 1 ? " pixel differs" : " pixels differ") + ", the first at column " +
                std::to_string(comparison.firstColumn) + ", row " + std::to_string(comparison.firstRow) + ": " +
                rgbText(comparison.shown.data()) + " where the seed paints " + rgbText(comparison.repainted.data()) +
                "\n",
            false, origin};
}

} // namespace huespiral
