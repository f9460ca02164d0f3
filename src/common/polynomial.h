// The evaluation of the fast estimates' polynomials.
#pragma once

#include <array>

namespace huespiral {

// c[0] + c[1] u + ... + c[7] u^7 by Estrin's scheme: a shorter chain of
// dependent operations than Horner's. Every estimate's error bound is
// proven for this order of operations. Real is double, or a vector of
// doubles whose every lane takes the same operations.
template <typename Real>
inline Real evaluatePolynomial(const std::array<double, 8>& c, Real u) {
    const Real u2 = u * u;
    const Real u4 = u2 * u2;
    const Real low = (c[0] + c[1] * u) + u2 * (c[2] + c[3] * u);
    const Real high = (c[4] + c[5] * u) + u2 * (c[6] + c[7] * u);
    return low + u4 * high;
}

} // namespace huespiral
