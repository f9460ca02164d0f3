// The evaluation of the fast estimates' polynomials.
#pragma once

#include <array>

namespace huespiral {

// c[0] + c[1] u + ... + c[7] u^7 by Estrin's scheme: a shorter chain of
// dependent operations than Horner's. Every estimate's error bound is
// proven for this order of operations.
inline double evaluatePolynomial(const std::array<double, 8>& c, double u) {
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const double low = (c[0] + c[1] * u) + u2 * (c[2] + c[3] * u);
    const double high = (c[4] + c[5] * u) + u2 * (c[6] + c[7] * u);
    return low + u4 * high;
}

} // namespace huespiral
