// A fast arctangent with a known error bound, for the places that round
// atan2 to something coarser than a double: where the bound leaves that
// rounding in doubt, the caller asks the library instead.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "common/bit_cast.h"
#include "common/polynomial.h"

namespace huespiral {

// atan(t) = t * P(t^2) for |t| <= ArctanReach, with P's coefficients from
// the lowest power up: the Chebyshev interpolant of atan(sqrt(u)) / sqrt(u)
// at 8 nodes on [0, ArctanReach^2], formed in long double and rounded.
// Relative error below ArctanBound there (the tests prove it on the whole
// interval).
constexpr double ArctanReach = 0.4143; // beyond tan(pi/8), which rounding may pass
constexpr std::array<double, 8> ArctanCoefficients = {
    0.99999999999924238, -0.33333333276770399,  0.19999993037713573,  -0.14285385941712683,
    0.11103445750516776, -0.089924492597593164, 0.069737233365629939, -0.037646623980590439,
};
constexpr double ArctanBound = 1e-12;

// t * P(t^2).
inline double arctanPolynomial(double t) { return t * evaluatePolynomial(ArctanCoefficients, t * t); }

// Two doubles in one 128-bit register, for estimates made two at a time:
// each lane takes exactly the operations of the estimate for one argument,
// so each lane's result is that estimate's to the bit.
using DoublePair = double __attribute__((vector_size(16)));
using BitsPair = std::uint64_t __attribute__((vector_size(16)));

// Each lane's bits.
inline BitsPair bitsOf(DoublePair value) { return bitCast<BitsPair>(value); }
inline DoublePair pairOf(BitsPair bits) { return bitCast<DoublePair>(bits); }

// Lane by lane, where a lane of mask is all ones, that lane of ifSet; where
// it is zero, that of ifClear.
inline DoublePair selectPair(BitsPair mask, DoublePair ifSet, DoublePair ifClear) {
    return pairOf((mask & bitsOf(ifSet)) | (~mask & bitsOf(ifClear)));
}

// An angle (atan2, or atan2 plus a multiple of pi) as C + S * atan(t), with
// t reduced to |t| <= tan(pi/8) from |x| and |y| by one division: the angle
// phi of (|x|, |y|) is atan(t) below pi/8, pi/4 + atan(t) between pi/8 and
// 3 pi/8, pi/2 - atan(t) above; the quadrant then gives phi, pi - phi,
// -phi or phi - pi, plus the offset. Each C is one rounding of its multiple
// of pi, indexed by sector + 3 (x < 0) + 6 (y < 0).
struct ArctanSector {
    double base = 0.0; // C, radians
    double sign = 0.0; // S, +1 or -1
};
using ArctanSectors = std::array<ArctanSector, 12>;

// The sectors of atan2(y, x) + offset; offset a multiple of pi.
constexpr ArctanSectors makeArctanSectors(long double offset) {
    constexpr long double Pi = std::numbers::pi_v<long double>;
    constexpr long double PhiBase[3] = {0.0L, Pi / 4.0L, Pi / 2.0L};
    constexpr double PhiSign[3] = {1.0, 1.0, -1.0};
    // The quadrant's offset and the sign it gives phi.
    const long double Offset[4] = {offset, Pi + offset, offset, -Pi + offset};
    constexpr double Turn[4] = {1.0, -1.0, -1.0, 1.0};
    ArctanSectors sectors{};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        for (int sector = 0; sector < 3; ++sector) {
            sectors[static_cast<std::size_t>(3 * quadrant + sector)] = {static_cast<double>(Offset[quadrant] +
                                                                                            Turn[quadrant] *
                                                                                                PhiBase[sector]),
                                                                        Turn[quadrant] * PhiSign[sector]};
        }
    }
    return sectors;
}

// C + S * atan(t) from the sectors: within (ArctanBound + 4e-15) |angle| of
// the exact angle wherever C is 0 or the angle is at least pi/8 (every
// sector of atan2 itself, and of atan2 + pi): the polynomial's bound; the
// division and the reduction's sum and difference move t by at most 3.3
// units in the last place (1.5e-15 of atan(t)); |atan(t)| <= |angle| in
// every sector; and where C is not 0, |angle| >= pi/8, so the rounding of C
// and of the final sum (2 x 4.4e-16) stays below 2.3e-15 |angle|. NaN when
// x and y are both zero.
inline double approximateAngle(double y, double x, const ArctanSectors& sectors) {
    constexpr double TanEighthPi = 0.41421356237309503;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool low = ay <= TanEighthPi * ax;
    const bool high = ax <= TanEighthPi * ay;
    // The sector picks its terms by index, not by branch: which sector an
    // average's hue falls in changes at random from one step to the next.
    const unsigned sector = static_cast<unsigned>(!low) * (1u + static_cast<unsigned>(high));
    const double numerators[3] = {ay, ay - ax, ax};
    const double denominators[3] = {ax, ay + ax, ay};
    const double numerator = numerators[sector];
    const double denominator = denominators[sector];
    // By sign bit, as atan2 tells -0 from +0.
    const ArctanSector& s = sectors[sector + (std::signbit(x) ? 3u : 0u) + (std::signbit(y) ? 6u : 0u)];
    return s.base + s.sign * arctanPolynomial(numerator / denominator);
}

constexpr ArctanSectors Atan2Sectors = makeArctanSectors(0.0L);

// atan2(y, x) in [-pi, pi], within the bound above; its sign may differ
// from the library's where y is zero.
inline double approximateAtan2(double y, double x) { return approximateAngle(y, x, Atan2Sectors); }

// approximateAtan2 of each lane's y and x, to the bit: the sector's terms
// picked by masks, which the two lanes need apart, and its C and S read
// lane by lane.
inline DoublePair approximateAtan2Pair(DoublePair y, DoublePair x) {
    constexpr double TanEighthPi = 0.41421356237309503;
    constexpr std::uint64_t SignBit = std::uint64_t{1} << 63;
    const DoublePair ax = pairOf(bitsOf(x) & ~SignBit);
    const DoublePair ay = pairOf(bitsOf(y) & ~SignBit);
    const auto low = bitCast<BitsPair>(ay <= TanEighthPi * ax);
    const auto high = bitCast<BitsPair>(ax <= TanEighthPi * ay);
    // Sector 0 where low, else 2 where high, else 1.
    const DoublePair numerator = selectPair(low, ay, selectPair(high, ax, ay - ax));
    const DoublePair denominator = selectPair(low, ax, selectPair(high, ay, ay + ax));
    const BitsPair sector = ~low & (BitsPair{1, 1} + (high & BitsPair{1, 1}));
    const BitsPair index = sector + 3 * (bitsOf(x) >> 63) + 6 * (bitsOf(y) >> 63);
    const ArctanSector& first = Atan2Sectors[index[0]];
    const ArctanSector& second = Atan2Sectors[index[1]];
    const DoublePair t = numerator / denominator;
    return DoublePair{first.base, second.base} +
           DoublePair{first.sign, second.sign} * (t * evaluatePolynomial(ArctanCoefficients, t * t));
}

} // namespace huespiral
