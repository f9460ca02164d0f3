#include "origin/seed_pass.h"

#include <algorithm>
#include <array>
#include <limits>

#include "colour/palette.h"
#include "common/assert.h"
#include "placement/seeds.h"
#include "random/min_std.h"

namespace huespiral {
namespace {

constexpr std::uint64_t Modulus = MinStdModulus;
constexpr std::uint64_t Multiplier = MinStdMultiplier;

// How uniformIndex maps engine outputs to `buckets` results below the
// engine's span: outputs 1 to limit are taken, result (output - 1) / scale;
// outputs above limit are drawn again.
struct DrawScale {
    std::uint32_t scale = 0;
    std::uint32_t limit = 0;
};

DrawScale drawScale(std::uint32_t buckets) {
    const std::uint32_t scale = MinStdSpan / buckets;
    return {scale, buckets * scale};
}

// uniformIndex(engine, buckets - 1) for the buckets of `draw`.
inline std::uint32_t drawIndex(MinStdEngine& engine, DrawScale draw) {
    std::uint32_t v = 0;
    do {
        v = next(engine) - 1;
    } while (v >= draw.limit);
    return v / draw.scale;
}

// Calls found(x, y) for every x in [lo, hi] whose next state y = 16807 x mod
// (2^31 - 1) lies in [yLow, yHigh], without visiting the other x: where
// 16807 x lies in [k M, (k + 1) M), y is 16807 x - k M, so for each such k
// the x form one run found by two divisions. 1 <= lo <= hi < 2^31 - 1.
template <class Found>
void forEachStepInto(std::uint32_t lo, std::uint32_t hi, std::uint32_t yLow, std::uint32_t yHigh, Found&& found) {
    const std::uint64_t kLast = Multiplier * hi / Modulus;
    for (std::uint64_t k = Multiplier * lo / Modulus; k <= kLast; ++k) {
        const std::uint64_t base = k * Modulus;
        const std::uint64_t from = std::max<std::uint64_t>(lo, (yLow + base + Multiplier - 1) / Multiplier);
        const std::uint64_t to = std::min<std::uint64_t>(hi, (yHigh + base) / Multiplier);
        for (std::uint64_t x = from; x <= to; ++x) {
            found(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(Multiplier * x - base));
        }
    }
}

// The picture and its palette, as the search reads them.
struct Picture {
    std::span<const std::uint8_t> pixels; // reading order: the Canvas's last row first
    ImageSize size;
    std::uint32_t channelSize = 0;
    std::vector<std::uint32_t> levels;
    DrawScale secondPixelDraw; // seed 1's draws
    DrawScale secondColourDraw;

    // The bytes of Canvas pixel `pixel`.
    const std::uint8_t* canvasPixel(std::uint32_t pixel) const { return pixels.data() + readingOffset(size, pixel); }
    // Whether Canvas pixel `pixel` holds the colour built as number `colour`
    // of the ColourList (red slowest, blue fastest).
    bool holds(std::uint32_t pixel, std::uint32_t colour) const {
        const std::uint8_t* rgb = canvasPixel(pixel);
        const std::uint32_t c = channelSize;
        return rgb[0] == levels[colour / (c * c)] && rgb[1] == levels[colour / c % c] && rgb[2] == levels[colour % c];
    }
};

// Whether seeds 1 to 99 follow, from the engine's state after seed 0's
// colour draw, seed 0 having moved pixel `pixel` and colour `colour` to the
// fronts of the lists; blackSeed tells whether one of them is black.
bool laterSeedsHold(const Picture& picture, std::uint32_t pixel, std::uint32_t colour, std::uint32_t state,
                    bool& blackSeed) {
    // Seed 1 first, on its own: a wrong candidate passes it about once in
    // as many tries as there are colours, and small pictures have millions.
    // Seed 0 exchanged entries 0 and pixel (colour); seed 1 draws from 1 on.
    MinStdEngine ahead{state};
    const std::uint32_t secondPosition = 1 + drawIndex(ahead, picture.secondPixelDraw);
    const std::uint32_t secondColour = 1 + drawIndex(ahead, picture.secondColourDraw);
    if (!picture.holds(secondPosition == pixel ? 0 : secondPosition, secondColour == colour ? 0 : secondColour)) {
        return false;
    }
    const std::uint32_t pixels = pixelCount(picture.size);
    const std::uint32_t colours = picture.channelSize * picture.channelSize * picture.channelSize;
    SparseShuffle pixelOrder;
    SparseShuffle colourList;
    pixelOrder.exchange(0, pixel);
    colourList.exchange(0, colour);
    MinStdEngine engine{state};
    bool black = colour == 0;
    for (std::uint32_t i = 1; i < SeedPixelCount; ++i) {
        pixelOrder.exchange(i, i + uniformIndex(engine, pixels - 1 - i));
        colourList.exchange(i, i + uniformIndex(engine, colours - 1 - i));
        const std::uint32_t seedColour = colourList.at(i);
        if (!picture.holds(pixelOrder.at(i), seedColour)) {
            return false;
        }
        black = black || seedColour == 0;
    }
    blackSeed = black;
    return true;
}

} // namespace

std::vector<SeedPassOrigin> findSeedPassOrigins(std::span<const std::uint8_t> pixels, ImageSize size) {
    if (paintableSize(size.width, size.height) != PaintableSize::Yes) {
        return {};
    }
    HUESPIRAL_ASSERT(pixels.size() == std::size_t{pixelCount(size)} * 3);
    Picture picture{pixels, size, computeChannelSize(pixelCount(size)), {}, {}, {}};
    picture.levels = channelLevels(picture.channelSize);
    const std::uint32_t c = picture.channelSize;
    picture.secondPixelDraw = drawScale(pixelCount(size) - 1);
    picture.secondColourDraw = drawScale(c * c * c - 1);
    std::array<std::int32_t, 256> levelIndex{};
    levelIndex.fill(-1);
    for (std::uint32_t j = 0; j < c; ++j) {
        levelIndex[picture.levels[j]] = static_cast<std::int32_t>(j);
    }

    const DrawScale pixelDraw = drawScale(pixelCount(size));
    const DrawScale colourDraw = drawScale(c * c * c);
    struct Found {
        std::uint32_t firstOutput; // seed 0's accepted pixel draw
        bool blackSeed;
    };
    std::vector<Found> found;

    // Seed 0 is the one draw made while both lists are in build order: the
    // pixel it paints and the colour it paints there say which two accepted
    // outputs made it, up to scale values each. Every pixel of the picture
    // may be seed 0, a zero one as a black seed.
    for (std::uint32_t row = 0; row < size.height; ++row) {
        for (std::uint32_t column = 0; column < size.width; ++column) {
            const std::uint32_t pixel = row * size.width + column;
            const std::uint8_t* rgb = picture.canvasPixel(pixel);
            const std::int32_t red = levelIndex[rgb[0]];
            const std::int32_t green = levelIndex[rgb[1]];
            const std::int32_t blue = levelIndex[rgb[2]];
            if ((red | green | blue) < 0) {
                continue;
            }
            const std::uint32_t colour = (static_cast<std::uint32_t>(red) * c + static_cast<std::uint32_t>(green)) * c +
                                         static_cast<std::uint32_t>(blue);
            const std::uint32_t lo = pixel * pixelDraw.scale + 1;
            const std::uint32_t hi = lo + pixelDraw.scale - 1;
            const std::uint32_t yLow = colour * colourDraw.scale + 1;
            const std::uint32_t yHigh = yLow + colourDraw.scale - 1;
            auto check = [&](std::uint32_t x, std::uint32_t state) {
                bool blackSeed = false;
                if (laterSeedsHold(picture, pixel, colour, state, blackSeed)) {
                    found.push_back({x, blackSeed});
                }
            };
            forEachStepInto(lo, hi, yLow, yHigh, check);
            // The colour draw may have been drawn again: the output after x
            // was rejected, and so perhaps the ones after it.
            if (colourDraw.limit + 1 < MinStdModulus) {
                forEachStepInto(lo, hi, colourDraw.limit + 1, MinStdModulus - 1, [&](std::uint32_t x, std::uint32_t z) {
                    MinStdEngine engine{z};
                    std::uint32_t y = 0;
                    do {
                        y = next(engine);
                    } while (y > colourDraw.limit);
                    if (y >= yLow && y <= yHigh) {
                        check(x, y);
                    }
                });
            }
        }
    }

    std::vector<SeedPassOrigin> origins;
    for (const Found& f : found) {
        // The state before the seed pass precedes x, or precedes a run of
        // rejected pixel draws before x: each such state makes the same seed
        // pass.
        std::uint32_t before = jumpState(f.firstOutput, -1);
        for (;;) {
            const auto steps = static_cast<std::int64_t>(keyDrawSteps(size));
            origins.push_back({jumpState(before, -steps), f.blackSeed});
            if (before <= pixelDraw.limit) {
                break;
            }
            before = jumpState(before, -1);
        }
    }
    return origins;
}

std::vector<std::uint32_t> seedValuesOf(std::uint32_t seededState) {
    HUESPIRAL_ASSERT(seededState >= 1 && seededState < MinStdModulus);
    std::vector<std::uint32_t> values;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    // Seeding takes the remainder, and a remainder of 0 gives the state 1.
    for (std::uint64_t v = seededState == 1 ? 0 : seededState; v <= largest; v += Modulus) {
        values.push_back(static_cast<std::uint32_t>(v));
        if (seededState == 1 && v + 1 <= largest) {
            values.push_back(static_cast<std::uint32_t>(v + 1));
        }
    }
    return values;
}

std::uint32_t clockLikeSeedValue(std::uint32_t seededState) {
    const std::vector<std::uint32_t> values = seedValuesOf(seededState);
    const auto clockLike = std::find_if(values.begin(), values.end(), [](std::uint32_t v) { return v % 8 == 0; });
    return clockLike != values.end() ? *clockLike : values.front();
}

} // namespace huespiral
