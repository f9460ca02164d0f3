// A fast sine with a known error bound, for the visiting key's ripple,
// which the key rounds to single precision: where the bound leaves that
// rounding in doubt, the caller asks the library instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "common/polynomial.h"
#include "common/proven_rounding.h"

namespace huespiral {

// The Taylor coefficients of sin (odd powers 1 to 15) and cos (even powers
// 0 to 16), (-1)^n / (2n + 1)! and (-1)^n / (2n)!, formed in long double and
// rounded once.
constexpr std::size_t SineTerms = 8;
constexpr std::array<double, SineTerms> makeTaylor(unsigned firstPower) {
    std::array<double, SineTerms> terms{};
    long double factorial = 1.0L;
    for (unsigned k = 1; k <= firstPower; ++k) {
        factorial *= static_cast<long double>(k);
    }
    for (std::size_t n = 0; n < SineTerms; ++n) {
        const unsigned power = firstPower + 2 * static_cast<unsigned>(n);
        terms[n] = static_cast<double>((n % 2 == 0 ? 1.0L : -1.0L) / factorial);
        factorial *= static_cast<long double>(power + 1) * static_cast<long double>(power + 2);
    }
    return terms;
}
constexpr std::array<double, SineTerms> SineCoefficients = makeTaylor(1);
constexpr std::array<double, SineTerms> CosineCoefficients = makeTaylor(0);

// sin(a), within SineMargin / 2 of the library's: the tests hold it so on a
// fine grid over [-100, 100] and for every argument the program passes
// (-100 sqrt(0.5) <= a <= 0). a is reduced by the nearest multiple k of pi/2 in two parts (the first
// with 33 significant bits, so k times it is exact): r = a - k pi/2 within
// a few units in the last place, |r| <= pi/4 + 2^-40; then the sine or
// cosine of r by its Taylor series, whose first omitted term is below
// 5e-17 there, with the sign of k's quadrant.
inline double approximateSine(double a) {
    constexpr double TwoOverPi = 2.0 / std::numbers::pi;
    constexpr double HalfPiHigh = 1.57079632673412561417e+00; // the first 33 bits of pi/2
    constexpr double HalfPiLow = 6.07710050650619224932e-11;  // pi/2 - HalfPiHigh
    constexpr double RoundingShift = 6755399441055744.0;      // 1.5 * 2^52: adding and taking it away rounds
    const double k = (a * TwoOverPi + RoundingShift) - RoundingShift;
    const double r = (a - k * HalfPiHigh) - k * HalfPiLow;
    const double u = r * r;
    const double sine = r * evaluatePolynomial(SineCoefficients, u);
    const double cosine = evaluatePolynomial(CosineCoefficients, u);
    const auto quadrant = static_cast<std::uint32_t>(static_cast<std::int64_t>(k)) & 3u;
    const double value = (quadrant & 1u) != 0 ? cosine : sine;
    return (quadrant & 2u) != 0 ? -value : value;
}

// approximateSine of each lane, to the bit, for |a| below 2^50 (the tests
// hold it so on the grid above). k + RoundingShift is exact, so
// its lowest bits are k's own in two's complement (the shift's are zero),
// which gives the quadrant; the sine or cosine is picked by mask, and the
// negation is a flip of the sign bit.
inline DoublePair approximateSinePair(DoublePair a) {
    constexpr double TwoOverPi = 2.0 / std::numbers::pi;
    constexpr double HalfPiHigh = 1.57079632673412561417e+00;
    constexpr double HalfPiLow = 6.07710050650619224932e-11;
    constexpr double RoundingShift = 6755399441055744.0;
    const DoublePair shifted = a * TwoOverPi + RoundingShift;
    const DoublePair k = shifted - RoundingShift;
    const DoublePair r = (a - k * HalfPiHigh) - k * HalfPiLow;
    const DoublePair u = r * r;
    const DoublePair sine = r * evaluatePolynomial(SineCoefficients, u);
    const DoublePair cosine = evaluatePolynomial(CosineCoefficients, u);
    const BitsPair quadrant = bitsOf(shifted);
    const BitsPair odd = BitsPair{0, 0} - (quadrant & 1u);
    return pairOf(bitsOf(selectPair(odd, cosine, sine)) ^ ((quadrant & 2u) << 62));
}

} // namespace huespiral
