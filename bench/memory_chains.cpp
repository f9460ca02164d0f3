// The machine's own memory limit: nanoseconds a cache line when k chains of
// dependent loads walk random lines of a region far larger than the
// last-level cache, for several k. One chain shows the latency of a miss;
// many show how many misses the processor keeps in flight at once, which
// bounds what a placement step that touches a given number of lines can
// cost at best.
//   huespiral_memory_chains [MiB] [--huge]
// MiB: the region (default 256); --huge: asks for transparent huge pages,
// so that address translation misses drop out of the figures.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr std::size_t LineBytes = 64;

struct Line {
    std::uint64_t next; // index of the next line of the same chain
    std::uint8_t padding[LineBytes - sizeof(std::uint64_t)];
};
static_assert(sizeof(Line) == LineBytes);

// Links every line into one of `chains` random cycles of equal length, and
// returns each cycle's first line.
std::vector<std::uint64_t> linkChains(Line* lines, std::size_t count, std::size_t chains, std::mt19937_64& random) {
    std::vector<std::uint64_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    const std::size_t length = count / chains;
    std::vector<std::uint64_t> heads(chains);
    for (std::size_t chain = 0; chain < chains; ++chain) {
        const std::uint64_t* cycle = order.data() + chain * length;
        for (std::size_t i = 0; i < length; ++i) {
            lines[cycle[i]].next = cycle[(i + 1) % length];
        }
        heads[chain] = cycle[0];
    }
    return heads;
}

// Walks the chains side by side, `steps` lines each; returns the
// nanoseconds a line.
template <std::size_t Chains>
double walk(const Line* lines, const std::vector<std::uint64_t>& heads, std::size_t steps) {
    std::uint64_t at[Chains];
    std::copy(heads.begin(), heads.end(), at);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t step = 0; step < steps; ++step) {
        for (std::size_t chain = 0; chain < Chains; ++chain) {
            at[chain] = lines[at[chain]].next;
        }
    }
    const auto end = std::chrono::steady_clock::now();
    std::uint64_t sum = 0;
    for (std::size_t chain = 0; chain < Chains; ++chain) {
        sum += at[chain];
    }
    // Keeps the walk from being optimised away.
    if (sum == ~std::uint64_t{0}) {
        std::puts("");
    }
    const double nanoseconds = std::chrono::duration<double, std::nano>(end - start).count();
    return nanoseconds / static_cast<double>(steps * Chains);
}

template <std::size_t Chains>
void measure(Line* lines, std::size_t count, std::mt19937_64& random) {
    const std::vector<std::uint64_t> heads = linkChains(lines, count, Chains, random);
    // About 4 million lines in all, at most one pass over each chain.
    const std::size_t steps = std::min<std::size_t>(count / Chains, (std::size_t{1} << 22) / Chains);
    walk<Chains>(lines, heads, steps / 8); // the translation caches and pages warmed
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        best = std::min(best, walk<Chains>(lines, heads, steps));
    }
    std::printf("%2zu chains: %6.1f ns a line\n", Chains, best);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t mebibytes = 256;
    bool huge = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--huge") == 0) {
            huge = true;
        } else {
            mebibytes = std::strtoull(argv[i], nullptr, 10);
        }
    }
    const std::size_t bytes = mebibytes << 20;
    const std::size_t alignment = std::size_t{2} << 20;
    void* memory = std::aligned_alloc(alignment, bytes);
    if (memory == nullptr || bytes == 0) {
        std::fprintf(stderr, "huespiral_memory_chains: cannot allocate %zu MiB\n", mebibytes);
        return 1;
    }
    madvise(memory, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    std::memset(memory, 0, bytes);
    Line* lines = static_cast<Line*>(memory);
    const std::size_t count = bytes / LineBytes;
    std::printf("%zu MiB, %s pages, one processor\n", mebibytes, huge ? "huge" : "4 KiB");
    std::mt19937_64 random(1);
    measure<1>(lines, count, random);
    measure<8>(lines, count, random);
    measure<16>(lines, count, random);
    measure<20>(lines, count, random);
    measure<24>(lines, count, random);
    measure<32>(lines, count, random);
    measure<48>(lines, count, random);
    std::free(memory);
    return 0;
}
