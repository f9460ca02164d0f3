// The hue fraction of the colour choice: where a hue lies in (-pi, pi], as
// the single-precision fraction float(((atan2(y, x) + pi) / pi) / 2.0001).
// The library's atan2 costs far more than the rest of the estimate, so a
// polynomial gives the fraction with a known error bound, and the library is
// called only where that bound leaves the float rounding in doubt.
#pragma once

#include <cmath>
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

} // namespace huespiral
