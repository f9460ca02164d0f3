// The source of the neighbour search's side-order numbers: exactly the
// sequence the C library's rand() gives on glibc when never seeded, produced
// inline (no lock, no global state); and a scripted source of its own type,
// which the neighbour search takes as a template parameter, so the program's
// source never asks whether it is scripted.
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
    std::uint64_t drawn = 0; // numbers handed out so far
};

// Hands out its numbers in turn, starting over at the end.
struct ScriptedSideOrder {
    std::vector<std::uint32_t> numbers; // not empty
    std::size_t position = 0;
    std::uint64_t drawn = 0; // numbers handed out so far
};

// The state rand() has in a process that never called srand (or srand(1)).
SideOrderSource unseededRandSource();

// A source that hands out `numbers` (not empty) in turn, starting over at the end.
ScriptedSideOrder scriptedSideOrder(std::vector<std::uint32_t> numbers);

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
    if (source.next == 2 * SideOrderLag) {
        makeSideOrderBlock(source);
    }
    return source.terms[source.next++] >> 1;
}

// Hands out `count` numbers unseen: the same as that many nextSideNumber calls
// whose results are not needed.
inline void skipSideNumbers(SideOrderSource& source, std::uint32_t count) {
    source.drawn += count;
    // Each new block moves the terms down by one block length.
    std::uint64_t ahead = std::uint64_t{source.next} + count;
    while (ahead > 2 * SideOrderLag) {
        makeSideOrderBlock(source);
        ahead -= SideOrderLag;
    }
    source.next = static_cast<std::uint32_t>(ahead);
}

inline std::uint32_t nextSideNumber(ScriptedSideOrder& source) {
    ++source.drawn;
    const std::uint32_t number = source.numbers[source.position];
    source.position = (source.position + 1) % source.numbers.size();
    return number;
}

inline void skipSideNumbers(ScriptedSideOrder& source, std::uint32_t count) {
    source.drawn += count;
    source.position = (source.position + count) % source.numbers.size();
}

} // namespace huespiral
