// The hue fraction of the colour choice: where a hue lies in (-pi, pi], as
// the single-precision fraction float(((atan2(y, x) + pi) / pi) / 2.0001).
// The library's atan2 costs far more than the rest of the estimate, so a
// polynomial gives the fraction with a known error bound, and the library is
// called only where that bound leaves the float rounding in doubt.
#pragma once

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
// atan(t) / (2.0001 pi) for |t| <= ArctanReach, Q's coefficients from the
// lowest power up: the Chebyshev interpolant of atan(sqrt(u)) / (sqrt(u)
// 2.0001 pi) at 6 nodes on [0, ArctanReach^2], rounded to double (the tests
// prove the bound, 3.7e-11, on the whole interval).
constexpr std::array<double, 6> PositionCoefficients = {
    0.15914698564230687,   -0.053048953087701856, 0.031826501148741158,
    -0.022661706145206115, 0.016820960850065455,  -0.009589127116402035,
};
constexpr double PositionPolynomialBound = 4e-11;

// How far the library's fraction, before its rounding to float, can lie
// from approximateFraction: the polynomial's bound; the reduction's t off
// by 3.3 units in the last place, the bases and the last sum rounded once
// each, and Q's evaluation (together below 1e-15, the fraction being below
// 1 and the polynomial's term below 0.07); and the library's own errors,
// FractionAbsoluteMargin and its three roundings of a fraction below 1.
constexpr double PositionMargin = 4.01e-11;
static_assert(PositionMargin >= PositionPolynomialBound + 1e-15 + FractionAbsoluteMargin + 3 * 1.1e-16);

// The sectors of approximateAngle (common/arctangent.h) for the fraction:
// each base a multiple k of pi/4 in the fraction's units, k / (4 x 2.0001),
// rounded once, and the sign of t in that sector.
constexpr ArctanSectors makeFractionSectors() {
    // The quadrant's base, hue + pi in multiples of pi/4 (by x < 0 and
    // y < 0, as makeArctanSectors), and the sign it gives phi.
    constexpr int Base[4] = {4, 8, 4, 0};
    constexpr int Turn[4] = {1, -1, -1, 1};
    constexpr int PhiSign[3] = {1, 1, -1};
    ArctanSectors sectors{};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        for (int sector = 0; sector < 3; ++sector) {
            const long double k = Base[quadrant] + Turn[quadrant] * sector;
            sectors[static_cast<std::size_t>(3 * quadrant + sector)] =
                {static_cast<double>(k / (4.0L * static_cast<long double>(HueDivisor))),
                 static_cast<double>(Turn[quadrant] * PhiSign[sector])};
        }
    }
    return sectors;
}
constexpr ArctanSectors FractionSectors = makeFractionSectors();

// The hue fraction ((atan2(y, x) + pi) / pi) / 2.0001 in double, within
// PositionMargin of the library's before its rounding to float. NaN when x
// and y are both zero.
inline double approximateFraction(double y, double x) {
    // The reduction of approximateAngle.
    constexpr double TanEighthPi = 0.41421356237309503;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool low = ay <= TanEighthPi * ax;
    const bool high = ax <= TanEighthPi * ay;
    const unsigned sector = static_cast<unsigned>(!low) * (1u + static_cast<unsigned>(high));
    const double numerators[3] = {ay, ay - ax, ax};
    const double denominators[3] = {ax, ay + ax, ay};
    const ArctanSector& s = FractionSectors[sector + (std::signbit(x) ? 3u : 0u) + (std::signbit(y) ? 6u : 0u)];
    const double t = numerators[sector] / denominators[sector];
    // The sign joins t while Q is formed, not after it.
    const double signedT = s.sign * t;
    const std::array<double, 6>& c = PositionCoefficients;
    const double u = t * t;
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const double q = ((c[0] + c[1] * u) + u2 * (c[2] + c[3] * u)) + u4 * (c[4] + c[5] * u);
    return s.base + signedT * q;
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
