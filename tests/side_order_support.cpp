/*
 * Writes scripted numbers straight into a source's term buffer, and counts the numbers handed out
 * as the difference between two sources' positions, so both functions rely on how the source
 * stores its terms.
 */
#include "side_order_support.h"

#include <stdexcept>

namespace huespiral {

SideOrderSource scriptedSideOrder(const std::vector<std::uint32_t>& numbers) {
    if (numbers.empty()) {
        throw std::invalid_argument("a scripted side order needs numbers");
    }
    // The source hands out each term shifted right by one.
    SideOrderSource source;
    for (std::uint32_t i = 0; i < SideOrderReach; ++i) {
        const std::uint32_t number = numbers[i % numbers.size()];
        // Doubling such a number would lose bit 31: 0x80000000 would be stored as 0.
        if (number >= 0x80000000u) {
            throw std::invalid_argument("a side-order number lies below 2^31");
        }
        source.terms[SideOrderLag + i] = number << 1;
    }
    source.next = SideOrderLag;
    source.end = SideOrderTerms;
    return source;
}

std::uint64_t sideNumbersDrawn(const SideOrderSource& earlier, const SideOrderSource& later) {
    return (later.passed + later.next) - (earlier.passed + earlier.next);
}

} // namespace huespiral
