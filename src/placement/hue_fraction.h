// The hue fraction of the colour choice: where a hue lies in (-pi, pi], as
// the single-precision fraction float(((atan2(y, x) + pi) / pi) / 2.0001).
// The library's atan2 costs far more than the rest of the estimate, so a
// polynomial gives the fraction with a known error bound, and the library is
// called only where that bound leaves the float rounding in doubt.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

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

// atan(t) = t * P(t^2) for |t| <= ArctanReach, with P's coefficients from
// the lowest power up: the Chebyshev interpolant of atan(sqrt(u)) / sqrt(u)
// at 8 nodes on [0, ArctanReach^2], formed in long double and rounded.
// Relative error below ArctanBound there (the tests prove it on the whole
// interval).
constexpr double ArctanReach = 0.4143; // beyond tan(pi/8), which rounding may pass
constexpr std::array<double, 8> ArctanCoefficients = {
    0.99999999999924238, -0.33333333276770399, 0.19999993037713573,  -0.14285385941712683,
    0.11103445750516776, -0.089924492597593164, 0.069737233365629939, -0.037646623980590439,
};
constexpr double ArctanBound = 1e-12;

// t * P(t^2), P by Estrin's scheme: a shorter chain of dependent operations
// than Horner's.
inline double arctanPolynomial(double t) {
    const auto& c = ArctanCoefficients;
    const double u = t * t;
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const double low = (c[0] + c[1] * u) + u2 * (c[2] + c[3] * u);
    const double high = (c[4] + c[5] * u) + u2 * (c[6] + c[7] * u);
    return t * (low + u4 * high);
}

// The hue plus pi is C + S * atan(t), with t reduced to |t| <= tan(pi/8)
// from |x| and |y| by one division: the angle phi of (|x|, |y|) is atan(t)
// below pi/8, pi/4 + atan(t) between pi/8 and 3 pi/8, pi/2 - atan(t) above;
// the quadrant then gives pi + phi, pi - phi, 2 pi - phi or phi. Each C is
// one rounding of its multiple of pi, indexed by sector + 3 (x < 0) +
// 6 (y < 0).
struct HueSector {
    double base = 0.0; // C, radians
    double sign = 0.0; // S, +1 or -1
};
constexpr std::array<HueSector, 12> makeHueSectors() {
    constexpr long double Pi = std::numbers::pi_v<long double>;
    constexpr long double PhiBase[3] = {0.0L, Pi / 4.0L, Pi / 2.0L};
    constexpr double PhiSign[3] = {1.0, 1.0, -1.0};
    // The quadrant's offset and the sign it gives phi.
    constexpr long double Offset[4] = {Pi, 2.0L * Pi, Pi, 0.0L};
    constexpr double Turn[4] = {1.0, -1.0, -1.0, 1.0};
    std::array<HueSector, 12> sectors{};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        for (int sector = 0; sector < 3; ++sector) {
            sectors[static_cast<std::size_t>(3 * quadrant + sector)] = {
                static_cast<double>(Offset[quadrant] + Turn[quadrant] * PhiBase[sector]),
                Turn[quadrant] * PhiSign[sector]};
        }
    }
    return sectors;
}
constexpr std::array<HueSector, 12> HueSectors = makeHueSectors();

// The hue plus pi, theta in [0, 2 pi], within (ArctanBound + 4e-15) theta
// of the exact value for these y and x: the polynomial's bound; the division and the
// reduction's sum and difference move t by at most 3.3 units in the last
// place (1.5e-15 of atan(t)); |atan(t)| <= theta in every sector; and where
// C is not 0, theta >= pi/8, so the rounding of C and of the final sum
// (2 x 4.4e-16) stays below 2.3e-15 theta. NaN when x and y are both zero.
inline double approximateHuePlusPi(double y, double x) {
    constexpr double TanEighthPi = 0.41421356237309503;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool low = ay <= TanEighthPi * ax;
    const bool high = ax <= TanEighthPi * ay;
    const double numerator = low ? ay : high ? ax : ay - ax;
    const double denominator = low ? ax : high ? ay : ay + ax;
    const unsigned sector = low ? 0u : high ? 2u : 1u;
    // By sign bit, as atan2 tells -0 from +0.
    const HueSector& s = HueSectors[sector + (std::signbit(x) ? 3u : 0u) + (std::signbit(y) ? 6u : 0u)];
    return s.base + s.sign * arctanPolynomial(numerator / denominator);
}

// How far the library's fraction, before its rounding to float, can lie
// from approximateHuePlusPi(y, x) * FractionScale: relative, the bound
// above and a few roundings of the scaling on either side; absolute, the
// library's own errors: atan2 within a few units in the last place
// (4.4e-16 each), the sum with pi rounded, and pi itself rounded, each
// divided by 2.0001 pi (the margin allows atan2 a hundred units).
constexpr double FractionRelativeMargin = 2e-12;
constexpr double FractionAbsoluteMargin = 1e-14;
constexpr double FractionScale = 1.0 / (std::numbers::pi * HueDivisor);

// libraryHueFraction(y, x), to the bit: rounding to float is monotonic, so
// where both ends of the margin round to the same float, so does the
// library's value between them. Elsewhere (5.7e-5 of the averages; also for
// x = y = 0, where the approximation is NaN and no comparison holds) the
// library gives the fraction.
inline float hueFraction(double y, double x) {
    const double fraction = approximateHuePlusPi(y, x) * FractionScale;
    const double margin = fraction * FractionRelativeMargin + FractionAbsoluteMargin;
    const auto below = static_cast<float>(fraction - margin);
    const auto above = static_cast<float>(fraction + margin);
    if (below == above) {
        return below;
    }
    return libraryHueFraction(y, x);
}

} // namespace huespiral
