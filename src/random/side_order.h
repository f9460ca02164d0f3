// The source of the neighbour search's side-order numbers: exactly the
// sequence the C library's rand() gives on glibc when never seeded, produced
// inline (no lock, no global state), or a scripted sequence for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace huespiral {

// glibc's generator is the additive feedback sequence t[n] = t[n - 31] +
// t[n - 3] (mod 2^32), handing out t[n] >> 1. Its terms are made 31 at a
// time, in one loop, rather than one per number.
constexpr std::uint32_t SideOrderLag = 31;

struct SideOrderSource {
    // terms[0..30]: the 31 terms before the current block; terms[31..61]:
    // the current block, handed out from terms[next].
    std::uint32_t terms[2 * SideOrderLag] = {};
    std::uint32_t next = 2 * SideOrderLag;
    // When not empty, numbers are taken from here in turn, cyclically.
    std::vector<std::uint32_t> script;
    std::size_t scriptPosition = 0;
    std::uint64_t drawn = 0; // numbers handed out so far
};

// The state rand() has in a process that never called srand (or srand(1)).
SideOrderSource unseededRandSource();

// A source that hands out `numbers` in turn, starting over at the end.
SideOrderSource scriptedSideOrder(std::vector<std::uint32_t> numbers);

// Makes the next 31 terms: the current block becomes the history.
inline void makeSideOrderBlock(SideOrderSource& source) {
    std::uint32_t* terms = source.terms;
    for (std::uint32_t i = 0; i < SideOrderLag; ++i) {
        terms[i] = terms[i + SideOrderLag];
    }
    // t[n - 3] of the first three lies in the history, of the others in the
    // block being made.
    for (std::uint32_t i = SideOrderLag; i < 2 * SideOrderLag; ++i) {
        terms[i] = terms[i - SideOrderLag] + terms[i - 3]; // wraps mod 2^32, as glibc's does
    }
    source.next = SideOrderLag;
}

// The next number, in [0, 2^31 - 1].
inline std::uint32_t nextSideNumber(SideOrderSource& source) {
    ++source.drawn;
    if (!source.script.empty()) {
        const std::uint32_t number = source.script[source.scriptPosition];
        source.scriptPosition = (source.scriptPosition + 1) % source.script.size();
        return number;
    }
    if (source.next == 2 * SideOrderLag) {
        makeSideOrderBlock(source);
    }
    return source.terms[source.next++] >> 1;
}

// Hands out `count` numbers unseen: the same as that many nextSideNumber calls
// whose results are not needed.
inline void skipSideNumbers(SideOrderSource& source, std::uint32_t count) {
    source.drawn += count;
    if (!source.script.empty()) {
        source.scriptPosition = (source.scriptPosition + count) % source.script.size();
        return;
    }
    // Each new block moves the terms down by one block length.
    std::uint64_t ahead = std::uint64_t{source.next} + count;
    while (ahead > 2 * SideOrderLag) {
        makeSideOrderBlock(source);
        ahead -= SideOrderLag;
    }
    source.next = static_cast<std::uint32_t>(ahead);
}

} // namespace huespiral
