// The hue fraction of the colour choice: where a hue lies in (-pi, pi], as
// the single-precision fraction float(((atan2(y, x) + pi) / pi) / 2.0001).
// The library's atan2 costs far more than the rest of the estimate, so a
// polynomial gives the fraction with a known error bound, and the library is
// called only where that bound leaves the float rounding in doubt.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "common/arctangent.h"
#include "common/proven_rounding.h"

namespace huespiral {

constexpr double HueDivisor = 2.0001; // keeps the fraction below 1

// The two arguments of the hue of an average colour (channel units).
struct HueArguments {
    double y = 0.0;
    double x = 0.0;
};

inline HueArguments hueArguments(float averageRed, float averageGreen, float averageBlue) {
    // G - B is the single-precision difference, widened only afterwards; the
    // other term is formed in double. For fractional averages the two ways
    // differ and can move the estimate.
    const double y = std::numbers::sqrt3 * static_cast<double>(averageGreen - averageBlue);
    const double x =
        (2.0 * static_cast<double>(averageRed) - static_cast<double>(averageGreen)) - static_cast<double>(averageBlue);
    return {y, x};
}

// The fraction as the definition forms it, with the library's atan2.
inline float libraryHueFraction(double y, double x) {
    constexpr double Pi = std::numbers::pi;
    return static_cast<float>(((std::atan2(y, x) + Pi) / Pi) / HueDivisor);
}

// The hue plus pi, theta in [0, 2 pi], within (ArctanBound + 4e-15) theta
// of the exact value for these y and x (approximateAngle). NaN when x and y
// are both zero.
constexpr ArctanSectors HueSectors = makeArctanSectors(std::numbers::pi_v<long double>);
inline double approximateHuePlusPi(double y, double x) { return approximateAngle(y, x, HueSectors); }

// The fraction's scale; its margins are FractionRelativeMargin and
// FractionAbsoluteMargin.
constexpr double FractionScale = 1.0 / (std::numbers::pi * HueDivisor);

// libraryHueFraction(y, x), to the bit; the library is asked for 5.7e-5 of
// the averages, and for x = y = 0, where the estimate is NaN.
inline float hueFraction(double y, double x) {
    const double fraction = approximateHuePlusPi(y, x) * FractionScale;
    const double margin = fraction * FractionRelativeMargin + FractionAbsoluteMargin;
    return roundProven([&](double side) { return static_cast<float>(fraction + side * margin); },
                       [&] { return libraryHueFraction(y, x); });
}

// The position estimate wants only (int)(float(count) * fraction), which a
// change of the fraction far smaller than hueFraction's margin seldom moves:
// a shorter estimate, of the fraction itself, settles it wherever both ends
// of a wider margin give the same position, and hueFraction decides the
// rest.

// The fraction's polynomial: t Q(t^2) within PositionPolynomialBound of
// atan(t) / (2.0001 pi) for |t| <= 1, Q's coefficients from the lowest power
// up: the Chebyshev interpolant of atan(sqrt(u)) / (sqrt(u) 2.0001 pi) at 11
// nodes on [0, 1], rounded to double (the tests prove the bound, 3.8e-11, on
// the whole interval).
constexpr std::array<double, 11> PositionCoefficients = {
    0.15914698567155505,   -0.053048977988965747, 0.031828693878570909,   -0.022723923350448635,
    0.017586969386824705,  -0.013981131580063958, 0.010639424024109605,   -0.0069910741566627547,
    0.0034873792832270608, -0.001118909853970593, 0.00016831503586577231,
};
constexpr double PositionPolynomialBound = 4e-11;

// How far the library's fraction, before its rounding to float, can lie
// from approximateFraction: the polynomial's bound; t's division, the base
// and the last sum rounded once each, and Q's evaluation (together below
// 1e-15, the fraction being below 1 and the polynomial's term below 0.13);
// and the library's own errors, FractionAbsoluteMargin and its three
// roundings of a fraction below 1.
constexpr double PositionMargin = 4.01e-11;
static_assert(PositionMargin >= PositionPolynomialBound + 1e-15 + FractionAbsoluteMargin + 3 * 1.1e-16);

// The fraction as base + sign atan(t), t = min(|x|, |y|) / max(|x|, |y|):
// the angle phi of (|x|, |y|) is atan(t) up to pi/4 and pi/2 - atan(t)
// beyond; the quadrant then gives phi, pi - phi, -phi or phi - pi, plus pi.
// Each base is a multiple k of pi/4 in the fraction's units, k / (4 x
// 2.0001), rounded once; indexed by (|y| > |x|) + 2 (x < 0) + 4 (y < 0).
using FractionSectors = std::array<ArctanSector, 8>;
constexpr FractionSectors makeFractionSectors() {
    // The quadrant's base, hue + pi in multiples of pi/4 (as makeArctanSectors
    // forms it), and the sign it gives phi.
    constexpr int Base[4] = {4, 8, 4, 0};
    constexpr int Turn[4] = {1, -1, -1, 1};
    constexpr int PhiBase[2] = {0, 2};
    constexpr int PhiSign[2] = {1, -1};
    FractionSectors sectors{};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        for (int octant = 0; octant < 2; ++octant) {
            const long double k = Base[quadrant] + Turn[quadrant] * PhiBase[octant];
            sectors[static_cast<std::size_t>(2 * quadrant + octant)] =
                {static_cast<double>(k / (4.0L * static_cast<long double>(HueDivisor))),
                 static_cast<double>(Turn[quadrant] * PhiSign[octant])};
        }
    }
    return sectors;
}
constexpr FractionSectors PositionSectors = makeFractionSectors();

// The hue fraction ((atan2(y, x) + pi) / pi) / 2.0001 in double, within
// PositionMargin of the library's before its rounding to float. NaN when x
// and y are both zero.
inline double approximateFraction(double y, double x) {
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    // The division waits only for the smaller and the larger of |x| and |y|,
    // not for a sector picked by comparisons.
    const double t = std::min(ax, ay) / std::max(ax, ay);
    const ArctanSector& s =
        PositionSectors[static_cast<unsigned>(ay > ax) + 2u * static_cast<unsigned>(std::signbit(x)) +
                        4u * static_cast<unsigned>(std::signbit(y))];
    // The sign joins t while Q is formed, not after it.
    const double signedT = s.sign * t;
    const std::array<double, 11>& c = PositionCoefficients;
    const double u = t * t;
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const double u8 = u4 * u4;
    const double low = ((c[0] + c[1] * u) + u2 * (c[2] + c[3] * u)) + u4 * ((c[4] + c[5] * u) + u2 * (c[6] + c[7] * u));
    const double high = (c[8] + c[9] * u) + u2 * c[10];
    return s.base + signedT * (low + u8 * high);
}

// (int)(float(count) * libraryHueFraction(y, x)), to the bit, for
// 1 <= count <= LargestPalette. The position never falls as the fraction
// grows (each rounding and the truncation are monotonic), so where both ends
// of the margin give the same position, the library's fraction gives it too.
inline std::int32_t huePosition(double y, double x, std::int32_t count) {
    const auto scaled = [count](double fraction) { return static_cast<float>(count) * static_cast<float>(fraction); };
    const double fraction = approximateFraction(y, x);
    const float below = scaled(fraction - PositionMargin);
    const float above = scaled(fraction + PositionMargin);
    // A NaN fails the first comparison before any conversion.
    if (below > -1.0f && static_cast<std::int32_t>(below) == static_cast<std::int32_t>(above)) [[likely]] {
        return static_cast<std::int32_t>(below);
    }
    return static_cast<std::int32_t>(static_cast<float>(count) * hueFraction(y, x));
}

} // namespace huespiral
