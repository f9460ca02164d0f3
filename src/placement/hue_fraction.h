// The hue fraction of the colour choice: where a hue lies in (-pi, pi], as
// the single-precision fraction float(((atan2(y, x) + pi) / pi) / 2.0001).
// The library's atan2 costs far more than the rest of the estimate, so a
// polynomial gives the fraction with a known error bound, and the library is
// called only where that bound leaves the float rounding in doubt.
#pragma once

#include <cmath>
#include <numbers>

#include "common/arctangent.h"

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
