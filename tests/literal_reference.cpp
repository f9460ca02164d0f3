/*
 * Carries out a generation's steps with plain loops and library maths, from the visiting keys
 * through the seeds to the colour chosen for a pixel. The seed pass paints canvas bytes; the
 * neighbour search reads them and hands its sums to the choice, which takes a colour from the
 * unused part of the list. Keys, seeds and random choices draw from the engine and the search from
 * its own side source, so results depend on the order of calls and the draws each makes.
 */
#include "literal_reference.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "colour/colour_list.h"
#include "placement/colour_choice.h"

namespace huespiral {

float literalVisitingKey(std::uint32_t column, std::uint32_t row, ImageSize size, MinStdEngine& engine) {
    constexpr double Pi = 3.141592653589793;
    constexpr double TwoPi = 6.283185307179586;
    // Multiplies by a rounded float reciprocal; dividing instead could round differently and
    // change the key's last bits.
    const float cx = static_cast<float>(column) * (1.0f / static_cast<float>(size.width));
    const float cy = static_cast<float>(row) * (1.0f / static_cast<float>(size.height));
    const double d = (0.5 - static_cast<double>(cy)) * (0.5 - static_cast<double>(cy)) +
                     (0.5 - static_cast<double>(cx)) * (0.5 - static_cast<double>(cx));
    const auto rf = static_cast<float>(std::sqrt(d));
    const double ripple = std::sin(static_cast<double>(-rf) * 100.0);
    const double radial = 15.0 * static_cast<double>(rf) + ripple;
    const double angle = std::atan2(static_cast<double>(cx) - 0.5, static_cast<double>(cy) - 0.5);
    const float noise1 = uniformFloat(engine, -0.1f, 0.1f);
    // Adding Pi moves the angle into 0 to 2 Pi. At column 256, row 256 of a 512 x 512 canvas rf
    // and the angle are both 0, so spin is Pi + noise1 and the key is about 3.14 plus both noises.
    const double spin = std::fmod(((angle + 10.0 * static_cast<double>(rf)) + Pi) + static_cast<double>(noise1), TwoPi);
    const auto partial = static_cast<float>(spin + radial);
    const float noise2 = uniformFloat(engine, -0.1f, 0.1f);
    return noise2 + partial;
}

void literalPlaceSeeds(KeyedList& pixelOrder, ValueList& colourList, Canvas& canvas, MinStdEngine& engine) {
    const auto pixels = static_cast<std::uint32_t>(pixelOrder.size());
    const auto colours = static_cast<std::uint32_t>(colourList.size());
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        // The bound is the largest offset left: with 10,000 pixels and i = 99 it is 9,900, and 99
        // + 9,900 is the last index.
        const std::uint32_t r = uniformIndex(engine, pixels - 1 - i);
        std::swap(pixelOrder.values[i], pixelOrder.values[i + r]);
        std::swap(pixelOrder.keys[i], pixelOrder.keys[i + r]);
        const std::uint32_t s = uniformIndex(engine, colours - 1 - i);
        std::swap(colourList[i], colourList[i + s]);
        paintPixel(canvas, pixelOrder.values[i], colourList[i]);
    }
}

void keyByHue(KeyedList& colourList) {
    colourList.keys.clear();
    for (const PackedColour colour : colourList.values) {
        colourList.keys.push_back(colourHueKey(colour));
    }
}

NeighbourSample literalSampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides) {
    const auto width = static_cast<std::int32_t>(canvas.size.width);
    const auto height = static_cast<std::int32_t>(canvas.size.height);
    const auto x = static_cast<std::int32_t>(pixel % canvas.size.width);
    const auto y = static_cast<std::int32_t>(pixel / canvas.size.width);
    const std::uint8_t* bytes = canvas.bytes.data();
    NeighbourSample sample;
    std::uint32_t count = 0;

    // Adds the pixel when coloured; true once the count is complete.
    auto take = [&](std::int32_t column, std::int32_t row) {
        const std::uint8_t* at =
            bytes + 3 * (static_cast<std::size_t>(row) * canvas.size.width + static_cast<std::size_t>(column));
        // Three zero bytes mean not yet coloured, so a pixel painted pure black would not count
        // either.
        if ((at[0] | at[1] | at[2]) != 0) {
            ++count;
            sample.redSum += static_cast<float>(at[0]);
            sample.greenSum += static_cast<float>(at[1]);
            sample.blueSum += static_cast<float>(at[2]);
        }
        return count == NeighbourCount;
    };

    for (std::int32_t l = 1;; ++l) {
        // Drawn before any side of the ring is looked at, even where the whole ring lies off the
        // canvas, so the number of draws depends on the ring reached alone.
        const std::uint32_t first = nextSideNumber(sides);
        const std::uint32_t second = nextSideNumber(sides);
        const std::uint32_t third = nextSideNumber(sides);
        for (const std::uint8_t side : sideOrder(first, second, third)) {
            if (count == NeighbourCount) {
                break;
            }
            if (side == ColumnBefore || side == ColumnAfter) {
                const std::int32_t column = side == ColumnBefore ? x - l : x + l;
                if (column < 0 || column >= width) {
                    continue;
                }
                // Columns take the corners, 2l + 1 pixels each, and rows the 2l - 1 between them,
                // so no pixel is counted twice: ring 1 has 3 + 3 + 1 + 1 = 8.
                for (std::int32_t row = y - l; row <= y + l; ++row) {
                    if (row >= 0 && row < height && take(column, row)) {
                        break;
                    }
                }
            } else {
                const std::int32_t row = side == RowBefore ? y - l : y + l;
                if (row < 0 || row >= height) {
                    continue;
                }
                for (std::int32_t column = x - l + 1; column <= x + l - 1; ++column) {
                    if (column >= 0 && column < width && take(column, row)) {
                        break;
                    }
                }
            }
        }
        // Tested before the count, so a search that completes on ring RingLimit itself still
        // reports not found.
        if (l == static_cast<std::int32_t>(RingLimit)) {
            return NeighbourSample{false, 0.0f, 0.0f, 0.0f, static_cast<std::uint32_t>(l)};
        }
        if (count == NeighbourCount) {
            sample.found = true;
            sample.ring = static_cast<std::uint32_t>(l);
            return sample;
        }
    }
}

ColourChoice literalChooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                                 MinStdEngine& engine) {
    PackedColour* remaining = colourList.data() + colourFront;
    // At least one colour must remain: a count of 0 would make the remainders below divide by
    // zero.
    const auto count = static_cast<std::int32_t>(colourList.size() - colourFront);
    if (!sample.found) {
        const std::uint32_t r = uniformIndex(engine, static_cast<std::uint32_t>(count - 1));
        std::swap(remaining[r], remaining[0]);
        return {remaining[0], ChoiceKind::Random};
    }
    const float red = sample.redSum / static_cast<float>(NeighbourCount);
    const float green = sample.greenSum / static_cast<float>(NeighbourCount);
    const float blue = sample.blueSum / static_cast<float>(NeighbourCount);
    const std::int32_t estimate = estimatedPosition(red, green, blue, count);

    float bestDistance = 1000.0f;
    std::int32_t bestPosition = estimate;
    std::uint32_t offset = 0; // wrapping two's complement, never signed overflow
    for (std::uint32_t probe = 0; probe < ProbeLimit; ++probe) {
        const std::int64_t sum = std::int64_t{estimate} + static_cast<std::int32_t>(offset);
        // A C++ remainder keeps the sign, hence the second one: with count 100, estimate 2 and
        // offset -5 the sum is -3, and (-3 + 100) % 100 gives position 97.
        const auto p = static_cast<std::int32_t>((sum % count + count) % count);
        const PackedColour candidate = remaining[p];
        const float distance = std::max(std::fabs(red - static_cast<float>(redOf(candidate))),
                                        std::max(std::fabs(green - static_cast<float>(greenOf(candidate))),
                                                 std::fabs(blue - static_cast<float>(blueOf(candidate)))));
        if (distance < bestDistance) {
            bestDistance = distance;
            bestPosition = p;
        }
        // Read as signed, the offsets run 0, 1, -1, 3, -5, 11, -21, reaching ever further to both
        // sides of the estimate.
        offset = 1u - 2u * offset;
        if (bestDistance <= AcceptDistance) {
            break;
        }
    }
    // Puts the chosen colour at colourFront, so a caller that then moves the front on by one
    // leaves the used colours behind it in painting order.
    std::swap(remaining[bestPosition], remaining[0]);
    return {remaining[0], bestDistance <= AcceptDistance ? ChoiceKind::Accepted : ChoiceKind::Closest};
}

} // namespace huespiral
