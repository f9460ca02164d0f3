// Rounding to single precision from a fast estimate whose distance from the
// library's value is proven: the estimate rounds itself where that is
// certain and asks the library elsewhere. The margins of every estimate the
// program rounds so lie here, each beside its proof.
#pragma once

#include "common/arctangent.h"

namespace huespiral {

// The library's f(exact) rounded to float, to the bit, for a monotonic f
// that ends in a rounding to float. roundAt(-1.0) is f at the lower end of
// the margin around the estimate, roundAt(1.0) at the upper end; library()
// is f at the library's value, which lies between them. Rounding is
// monotonic, so where both ends give the same float, every value between
// them gives it too; elsewhere, and where an end is NaN, the library
// decides.
template <class RoundAt, class Library>
inline float roundProven(RoundAt&& roundAt, Library&& library) {
    const float below = roundAt(-1.0);
    const float above = roundAt(1.0);
    return below == above ? below : library();
}

// How far the library's atan2 can lie from approximateAtan2, relative to
// the angle: the estimate's bound (ArctanBound + 4e-15) and the library's
// own error, a few units in the last place (1.1e-16 each; the margin allows
// it a hundred).
constexpr double Atan2RelativeMargin = 2e-12;
static_assert(Atan2RelativeMargin >= ArctanBound + 4e-15 + 100 * 1.1e-16);

// How far the library's sine can lie from approximateSine: the series' and
// the reduction's few units in the last place and the library's own error,
// with room to spare; the tests hold the two within half of it.
constexpr double SineMargin = 1e-12;

// How far the library's hue fraction, before its rounding to float, can lie
// from approximateHuePlusPi(y, x) * FractionScale: relative, the estimate's
// bound (ArctanBound + 4e-15) and a few roundings of the scaling on either
// side; absolute, the library's own errors: atan2 within a few units in the
// last place (4.4e-16 each), the sum with pi rounded, and pi itself rounded,
// each divided by 2.0001 pi (the margin allows atan2 a hundred units).
constexpr double FractionRelativeMargin = 2e-12;
constexpr double FractionAbsoluteMargin = 1e-14;
static_assert(FractionRelativeMargin >= ArctanBound + 4e-15 + 8 * 1.1e-16);
static_assert(FractionAbsoluteMargin >= (100 * 4.4e-16 + 2 * 4.4e-16) / (3.14159 * 2.0001));

} // namespace huespiral
