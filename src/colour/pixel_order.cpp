#include "colour/pixel_order.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colour/sine.h"
#include "common/arctangent.h"
#include "common/proven_rounding.h"

namespace huespiral {
namespace {
constexpr double Pi = std::numbers::pi;
constexpr double TwoPi = 2 * std::numbers::pi; // exact: a doubling

// What a pixel's key takes from its position before its noises. Every
// precision step is part of the picture: single where the key is stored,
// double for the geometry.
struct Place {
    float cx;
    float cy;
    float rf; // distance from the centre
};

// std::sqrt of each lane: both are the correctly rounded root.
DoublePair sqrtPair(DoublePair d) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(d);
#else
    return DoublePair{std::sqrt(d[0]), std::sqrt(d[1])};
#endif
}

double rippleOf(float rf) { return std::sin(static_cast<double>(-rf) * 100.0); }

// The angle's two arguments: y is the column's offset, x the row's.
double angleY(const Place& place) { return static_cast<double>(place.cx) - 0.5; }
double angleX(const Place& place) { return static_cast<double>(place.cy) - 0.5; }

// The part of the key the angle moves, float(spin + radial).
float partialAt(const Place& place, double radial, double angle, float noise1) {
    const double spin =
        spinRemainder(((angle + 10.0 * static_cast<double>(place.rf)) + Pi) + static_cast<double>(noise1));
    return static_cast<float>(spin + radial);
}

// The visiting key with the library's sine and angle, to the bit, from estimates: a
// ripple within SineMargin of the library's (approximateSine) and an angle
// within Atan2RelativeMargin of it (approximateAtan2, or its negation for a
// mirrored column). Every operation from the ripple and the angle to the
// partial rounds monotonically, and the remainder is monotonic between its
// steps at 2 pi and 4 pi, so the partial is a monotonic rounding of both.
// Ends on either side of a step differ by about 2 pi and never give the
// same float. The centre's angle estimate is NaN, so the library gives it.
[[gnu::always_inline]] inline float keyNear(const Place& place, double ripple, double estimate, MinStdEngine& engine) {
    const double radius = 15.0 * static_cast<double>(place.rf);
    const float noise1 = uniformFloat(engine, -0.1f, 0.1f);
    const double margin = std::fabs(estimate) * Atan2RelativeMargin;
    const float partial = roundProven(
        [&](double side) {
            return partialAt(place, radius + (ripple + side * SineMargin), estimate + side * margin, noise1);
        },
        [&] {
            return partialAt(place, radius + rippleOf(place.rf), std::atan2(angleY(place), angleX(place)), noise1);
        });
    const float noise2 = uniformFloat(engine, -0.1f, 0.1f);
    return noise2 + partial;
}

} // namespace

double spinRemainder(double turn) {
    // fmod is exact, and so is each subtraction here: for turn in [2pi, 4pi)
    // and [4pi, 6pi) the operands lie within a factor of two of each other
    // (Sterbenz), and 2 * TwoPi is exact.
    if (turn >= 2 * TwoPi) {
        return turn - 2 * TwoPi;
    }
    return turn >= TwoPi ? turn - TwoPi : turn;
}

void buildPixelOrder(KeyedList& pixelOrder, ImageSize size, MinStdEngine& engine) {
    pixelOrder.values.resize(pixelCount(size));
    pixelOrder.keys.resize(pixelCount(size));
    // Column c and its mirror width - c often lie at the same distance from
    // the centre and at opposite column offsets (always when the width is a
    // power of two); the sine of an equal distance is the same, so it is
    // estimated once, and the arctangent of the opposite offset is the negated
    // one (atan2 is odd in y; the tests hold it so for every such pixel of
    // the canvas sizes built and tested), which holds for its estimate too.
    // A row's terms are kept KeptColumns columns at a time, so that a picture
    // one row high needs no second picture's worth of them; a mirror outside
    // the columns kept is estimated again. Either estimate lies within the
    // margin that keyNear proves the key from, so the keys are the same.
    // The columns that are not mirrored are estimated two at a time, each
    // lane to the bit the scalar estimate.
    const std::uint32_t kept = std::min(size.width, KeptColumns);
    // The column's own terms, the same in every row: cx, the angle's y and
    // the square of the distance's column offset.
    std::vector<float> columnCxs(kept);
    std::vector<double> columnYs(kept);
    std::vector<double> columnSquares(kept);
    std::uint32_t heldStart = size.width; // the first column whose terms are held
    std::vector<float> rfs(kept);
    std::vector<double> ripples(kept);
    std::vector<double> estimates(kept);
    std::uint32_t pixel = 0;
    for (std::uint32_t row = 0; row < size.height; ++row) {
        const float cy = static_cast<float>(row) * (1.0f / static_cast<float>(size.height));
        const double dy = 0.5 - static_cast<double>(cy);
        const double dySquare = dy * dy;
        const double x = static_cast<double>(cy) - 0.5;
        for (std::uint32_t start = 0; start < size.width; start += kept) {
            const std::uint32_t end = std::min(size.width, start + kept);
            const std::uint32_t count = end - start;
            if (heldStart != start) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    const float cx = static_cast<float>(start + i) * (1.0f / static_cast<float>(size.width));
                    const double dx = 0.5 - static_cast<double>(cx);
                    columnCxs[i] = cx;
                    columnYs[i] = static_cast<double>(cx) - 0.5;
                    columnSquares[i] = dx * dx;
                }
                heldStart = start;
            }
            std::uint32_t column = 0;
            for (; column + 2 <= count; column += 2) {
                const DoublePair rf = sqrtPair(dySquare + DoublePair{columnSquares[column], columnSquares[column + 1]});
                rfs[column] = static_cast<float>(rf[0]);
                rfs[column + 1] = static_cast<float>(rf[1]);
            }
            if (column < count) {
                rfs[column] = static_cast<float>(std::sqrt(dySquare + columnSquares[column]));
            }
            // The mirrored columns, [from, to) of the columns kept: mirror <
            // column and mirror >= start. Their mirrors lie before them.
            const std::uint32_t firstMirrored = std::min(end, std::max(start, size.width / 2 + 1));
            const std::uint32_t mirroredFrom = firstMirrored - start;
            const std::uint32_t mirroredTo = std::max(firstMirrored, std::min(end, size.width - start + 1)) - start;
            const auto estimateTwoAtATime = [&](std::uint32_t from, std::uint32_t to) {
                std::uint32_t i = from;
                for (; i + 2 <= to; i += 2) {
                    const DoublePair rf = {static_cast<double>(-rfs[i]), static_cast<double>(-rfs[i + 1])};
                    const DoublePair ripple = approximateSinePair(rf * 100.0);
                    const DoublePair estimate =
                        approximateAtan2Pair(DoublePair{columnYs[i], columnYs[i + 1]}, DoublePair{x, x});
                    ripples[i] = ripple[0];
                    ripples[i + 1] = ripple[1];
                    estimates[i] = estimate[0];
                    estimates[i + 1] = estimate[1];
                }
                if (i < to) {
                    ripples[i] = approximateSine(static_cast<double>(-rfs[i]) * 100.0);
                    estimates[i] = approximateAtan2(columnYs[i], x);
                }
            };
            estimateTwoAtATime(0, mirroredFrom);
            for (std::uint32_t i = mirroredFrom; i < mirroredTo; ++i) {
                const std::uint32_t m = size.width - (start + i) - start; // the mirror's terms
                ripples[i] = rfs[m] == rfs[i] ? ripples[m] : approximateSine(static_cast<double>(-rfs[i]) * 100.0);
                estimates[i] = columnYs[m] == -columnYs[i] ? -estimates[m] : approximateAtan2(columnYs[i], x);
            }
            estimateTwoAtATime(mirroredTo, count);
            for (std::uint32_t i = 0; i < count; ++i, ++pixel) {
                pixelOrder.values[pixel] = pixel;
                pixelOrder.keys[pixel] = keyNear({columnCxs[i], cy, rfs[i]}, ripples[i], estimates[i], engine);
            }
        }
    }
}

} // namespace huespiral
