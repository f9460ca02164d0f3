#include "random/side_order.h"

#include "random/min_std.h"

namespace huespiral {

SideOrderSource unseededRandSource() {
    // glibc seeds its first 31 terms with a minimal-standard sequence from 1,
    // repeats the first three as terms 31 to 33, and makes the others by the
    // feedback from term 34 on. The source starts its terms at glibc's term 3,
    // so that its recurrence holds from its first block on.
    std::uint32_t seeds[SideOrderLag] = {};
    std::int64_t word = 1;
    seeds[0] = 1;
    for (std::uint32_t i = 1; i < SideOrderLag; ++i) {
        word = word * MinStdMultiplier % MinStdModulus;
        seeds[i] = static_cast<std::uint32_t>(word);
    }
    SideOrderSource source;
    for (std::uint32_t i = 0; i < SideOrderLag; ++i) {
        source.terms[i] = seeds[(i + 3) % SideOrderLag];
    }
    // Nothing made yet: the first draw makes glibc's terms 34 on.
    // glibc throws away the first 310 outputs to mix its table.
    skipSideNumbers(source, 310);
    return source;
}

} // namespace huespiral
