#include "random/side_order.h"

#include <utility>

SideOrderSource unseededRandSource() {
    SideOrderSource source;
    // glibc seeds its table with a minimal-standard sequence from 1 ...
    std::int64_t word = 1;
    source.table[0] = 1;
    for (int i = 1; i < 31; ++i) {
        word = word * 16807 % 2147483647;
        source.table[i] = static_cast<std::uint32_t>(word);
    }
    // ... and throws away the first 310 outputs to mix it.
    for (int i = 0; i < 310; ++i) {
        nextSideNumber(source);
    }
    source.drawn = 0;
    return source;
}

SideOrderSource scriptedSideOrder(std::vector<std::uint32_t> numbers) {
    SideOrderSource source;
    source.script = std::move(numbers);
    return source;
}
