// The cache lines a placement step reads, by kind, run through a model of
// the caches: the processor's own second level (its size and ways as the
// system reports them; 1 MiB 16-way on the development machine) and a 32 MiB
// 16-way third level (one core complex's share: the system reports the whole
// socket's), least recently used, a line going to the third level only when
// the second misses it. The processor's own prefetchers, the first level and the other
// programs on the machine are left out.
//   huespiral_step_lines WIDTHxHEIGHT [SEED [LAYOUT]]
// first times the placement loop alone on a picture of that size (seed 42
// by default), then paints it again and prints, per step, the distinct
// lines of each kind and how many of them the model finds in neither cache
// level, and how far the searches looked. The lines are those the step's code reads, found
// from the same sample and probe plan the step makes:
// - probes: the line of each of the 33 distinct probe positions among the
//   remaining colours, and the line at the list's front that the choice's
//   exchange writes;
// - canvas: the 7 canvas rows of the square around the pixel (21 bytes
//   each) where it lies inside the picture, else its coloured pixels up to
//   the completing ring; the coloured pixels of rings 4 to the completing
//   ring (all of that ring's, where the search stops at the 20th); the
//   painted pixel;
// - occupancy: the four tiles of the square; for rings 4 to 31 the two
//   column words of each column side and each row side's tiles, a side
//   outside the picture read at the pixel's own line as the search does;
//   beyond ring 31 the words and tiles of the sides inside the picture; the
//   tile and column words that painting sets.
// LAYOUT places the canvas's pixels at other addresses in the model (the
// picture is painted as always): "rows", the program's own (the default);
// "WxH", rectangles of W x H pixels, three bytes each in rows, one after the
// other along each row of rectangles, each padded to whole lines; "WxH/packed",
// the same without the padding. Where the square lies inside the picture its
// 49 pixels' lines are counted.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "placement/colour_choice.h"
#include "placement/generation.h"
#include "placement/neighbours.h"

namespace huespiral {
namespace {

constexpr std::uint64_t LineBytes = 64;

// One least-recently-used cache level: `ways` lines in each set, the most
// recent first.
struct CacheLevelModel {
    std::uint32_t sets = 0;
    std::uint32_t ways = 0;
    std::vector<std::uint64_t> lines; // set s at s * ways; 0 is an empty way (line numbers start at 1)

    // True when the line was there; either way it becomes the set's most
    // recent line.
    bool touch(std::uint64_t line) {
        std::uint64_t* set = lines.data() + (line % sets) * ways;
        std::uint32_t at = 0;
        while (at < ways && set[at] != line) {
            ++at;
        }
        const bool hit = at < ways;
        for (std::uint32_t i = hit ? at : ways - 1; i > 0; --i) {
            set[i] = set[i - 1];
        }
        set[0] = line;
        return hit;
    }
};

CacheLevelModel makeLevel(std::uint64_t bytes, std::uint32_t ways) {
    const auto sets = static_cast<std::uint32_t>(bytes / LineBytes / ways);
    return {sets, ways, std::vector<std::uint64_t>(std::size_t{sets} * ways, 0)};
}

enum Kind { Probes, CanvasLines, OccupancyLines, Kinds };
constexpr std::array<const char*, Kinds> KindNames = {"probes", "canvas", "occupancy, tile and column maps"};

struct Totals {
    std::array<std::uint64_t, Kinds> distinct = {};
    std::array<std::uint64_t, Kinds> notInSecond = {};
    std::array<std::uint64_t, Kinds> notInThird = {};
};

struct StepLines {
    std::array<std::unordered_set<std::uint64_t>, Kinds> lines;

    void add(Kind kind, const void* at) { lines[kind].insert(reinterpret_cast<std::uintptr_t>(at) / LineBytes + 1); }
    void addBytes(Kind kind, const void* first, std::size_t bytes) {
        const auto start = reinterpret_cast<std::uintptr_t>(first) / LineBytes;
        const auto end = (reinterpret_cast<std::uintptr_t>(first) + bytes - 1) / LineBytes;
        for (auto line = start; line <= end; ++line) {
            lines[kind].insert(line + 1);
        }
    }
};

// Where the model puts each pixel's three bytes.
struct CanvasLayout {
    std::uint32_t width = 0;  // pixels of a rectangle across; 0 for rows
    std::uint32_t height = 0; // pixels of a rectangle down
    bool padded = true;
    std::uint64_t rectangles = 0; // rectangles per row of them
    std::uint64_t rectangleBytes = 0;
    std::uint64_t base = std::uint64_t{1} << 44; // away from every real address, aligned as a huge page
    std::uint32_t pictureWidth = 0;

    std::uint64_t address(std::uint32_t x, std::uint32_t y) const {
        if (width == 0) {
            return base + 3 * (std::uint64_t{y} * pictureWidth + x);
        }
        const std::uint64_t rectangle = std::uint64_t{y / height} * rectangles + x / width;
        return base + rectangle * rectangleBytes + 3 * ((y % height) * width + x % width);
    }
};

CanvasLayout parseLayout(const char* text, ImageSize size) {
    CanvasLayout layout;
    layout.pictureWidth = size.width;
    if (std::string(text) == "rows") {
        return layout;
    }
    char* end = nullptr;
    layout.width = static_cast<std::uint32_t>(std::strtoul(text, &end, 10));
    layout.height = *end == 'x' ? static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 10)) : 0u;
    layout.padded = std::string(end) != "/packed";
    if (layout.width == 0 || layout.height == 0) {
        std::fprintf(stderr, "huespiral_step_lines: layout %s is neither rows nor WxH\n", text);
        std::exit(2);
    }
    layout.rectangles = (size.width + layout.width - 1) / layout.width;
    const std::uint64_t bytes = 3 * std::uint64_t{layout.width} * layout.height;
    layout.rectangleBytes = layout.padded ? (bytes + LineBytes - 1) / LineBytes * LineBytes : bytes;
    return layout;
}

void addPixel(const CanvasLayout& layout, std::uint32_t x, std::uint32_t y, StepLines& step) {
    step.addBytes(CanvasLines, reinterpret_cast<const void*>(layout.address(x, y)), 3);
}

bool coloured(const Canvas& canvas, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* at = canvas.bytes.data() + 3 * (std::size_t{y} * canvas.size.width + x);
    return (at[0] | at[1] | at[2]) != 0;
}

// The coloured pixels of ring `ring` around (x, y) inside the picture.
void addRingPixels(const Canvas& canvas, const CanvasLayout& layout, std::uint32_t x, std::uint32_t y,
                   std::uint32_t ring, StepLines& step) {
    const auto width = static_cast<std::int64_t>(canvas.size.width);
    const auto height = static_cast<std::int64_t>(canvas.size.height);
    const std::int64_t r = ring;
    for (std::int64_t dy = std::max(-r, -std::int64_t{y}); dy <= std::min(r, height - 1 - y); ++dy) {
        const bool edgeRow = dy == -r || dy == r;
        for (std::int64_t dx = -r; dx <= r; dx += edgeRow ? 1 : 2 * r) {
            const std::int64_t px = x + dx;
            const std::int64_t py = y + dy;
            if (px < 0 || py < 0 || px >= width || py >= height) {
                continue;
            }
            const auto ux = static_cast<std::uint32_t>(px);
            const auto uy = static_cast<std::uint32_t>(py);
            if (coloured(canvas, ux, uy)) {
                addPixel(layout, ux, uy, step);
            }
        }
    }
}

void addColumnWords(const Occupancy& occupancy, std::uint32_t width, std::uint32_t column, std::uint32_t first,
                    std::uint32_t last, StepLines& step) {
    if (occupancy.columnBands == 0) {
        step.add(OccupancyLines, occupancy.tiles.data() + tileRowStart(occupancy, 0) + tileOf(column));
        return;
    }
    for (std::uint32_t band = bandOf(first); band <= bandOf(last) + 1 && band < occupancy.columnBands; ++band) {
        step.add(OccupancyLines, occupancy.columns.data() + columnWord(width, column, band * BandRows));
    }
}

void addRowTiles(const Occupancy& occupancy, std::uint32_t row, std::uint32_t first, std::uint32_t last,
                 StepLines& step) {
    const std::uint64_t* line = occupancy.tiles.data() + tileRowStart(occupancy, row);
    for (std::uint32_t tile = tileOf(first); tile <= tileOf(last); ++tile) {
        step.add(OccupancyLines, line + tile);
    }
}

// The lines of the search around `pixel` that ends at `ring`.
void addSearchLines(const Canvas& canvas, const CanvasLayout& layout, std::uint32_t pixel, std::uint32_t ring,
                    StepLines& step) {
    const Occupancy& occupancy = canvas.occupancy;
    const std::uint32_t width = canvas.size.width;
    const std::uint32_t height = canvas.size.height;
    const std::uint32_t x = pixel % width;
    const std::uint32_t y = pixel / width;
    const std::uint64_t* tiles = windowTiles(occupancy, x, y);
    for (const std::uint64_t* tile :
         {tiles, tiles + 1, tiles + occupancy.tileColumns, tiles + occupancy.tileColumns + 1}) {
        step.add(OccupancyLines, tile);
    }
    const bool inside = x >= WindowReach && y >= WindowReach && x + WindowReach < width && y + WindowReach < height;
    if (inside) {
        for (std::uint32_t row = y - WindowReach; row <= y + WindowReach; ++row) {
            for (std::uint32_t column = x - WindowReach; column <= x + WindowReach; ++column) {
                addPixel(layout, column, row, step);
            }
        }
    } else {
        for (std::uint32_t r = 1; r <= std::min(ring, WindowReach); ++r) {
            addRingPixels(canvas, layout, x, y, r, step);
        }
    }
    for (std::uint32_t r = WindowReach + 1; r <= ring; ++r) {
        const std::uint32_t rowFirst = y >= r ? y - r : 0;
        const std::uint32_t rowLast = std::min(height - 1, y + r);
        const std::uint32_t columnFirst = x + 1 >= r ? x + 1 - r : 0;
        const std::uint32_t columnLast = std::min(width - 1, x + r - 1);
        const bool oneWord = r <= 31;
        if (x >= r || oneWord) {
            addColumnWords(occupancy, width, x >= r ? x - r : x, rowFirst, rowLast, step);
        }
        if (x + r < width || oneWord) {
            addColumnWords(occupancy, width, x + r < width ? x + r : x, rowFirst, rowLast, step);
        }
        if (y >= r || oneWord) {
            addRowTiles(occupancy, y >= r ? y - r : y, columnFirst, columnLast, step);
        }
        if (y + r < height || oneWord) {
            addRowTiles(occupancy, y + r < height ? y + r : y, columnFirst, columnLast, step);
        }
        addRingPixels(canvas, layout, x, y, r, step);
    }
}

int run(ImageSize size, std::uint32_t seedValue, const char* layoutName) {
    if (!supportedSize(size)) {
        std::fprintf(stderr, "huespiral_step_lines: %u x %u cannot be painted\n", size.width, size.height);
        return 2;
    }
    const CanvasLayout layout = parseLayout(layoutName, size);
    double loopSeconds = 0.0;
    {
        Generation timed = prepareGeneration(size, seedValue, unseededRandSource());
        const auto start = std::chrono::steady_clock::now();
        placeSteps(timed, SeedPixelCount, timed.pixelOrder.size());
        loopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::uint64_t ringSum = 0;
    std::uint64_t farSearches = 0; // beyond ring 31, or not found
    Generation generation = prepareGeneration(size, seedValue, unseededRandSource());
    const long reportedBytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
    const long reportedWays = sysconf(_SC_LEVEL2_CACHE_ASSOC);
    const std::uint64_t secondBytes = reportedBytes > 0 ? static_cast<std::uint64_t>(reportedBytes) : 1024 * 1024;
    const std::uint32_t secondWays = reportedWays > 0 ? static_cast<std::uint32_t>(reportedWays) : 16;
    CacheLevelModel second = makeLevel(secondBytes, secondWays);
    CacheLevelModel third = makeLevel(32 * 1024 * 1024, 16);
    Totals totals;
    std::uint64_t steps = 0;
    StepLines step;
    ProbePlan plan;
    placeSteps(
        generation, SeedPixelCount, generation.pixelOrder.size(),
        [&](std::size_t position) {
            for (auto& lines : step.lines) {
                lines.clear();
            }
            const Canvas& canvas = generation.canvas;
            const std::uint32_t pixel = generation.pixelOrder.values[position];
            SideOrderSource scratch = generation.sides;
            const NeighbourSample sample = sampleNeighbours(canvas, pixel, scratch);
            addSearchLines(canvas, layout, pixel, sample.found ? sample.ring : RingLimit, step);
            ringSum += sample.ring;
            farSearches += sample.ring > 31 ? 1u : 0u;
            const Occupancy& occupancy = canvas.occupancy;
            const std::uint32_t x = pixel % size.width;
            const std::uint32_t y = pixel / size.width;
            addPixel(layout, x, y, step);
            step.add(OccupancyLines, occupancy.tiles.data() + tileRowStart(occupancy, y) + tileOf(x));
            if (occupancy.columnBands != 0) {
                step.add(OccupancyLines, occupancy.columns.data() + columnWord(size.width, x, y));
            }
            const PackedColour* remaining = generation.colourList.data() + position;
            const auto count = static_cast<std::uint32_t>(generation.colourList.size() - position);
            step.add(Probes, remaining);
            if (sample.found) {
                planChoice(sample, remaining, count, CacheLevel::First, plan);
                for (std::uint32_t probe = 0; probe < DistinctProbes; ++probe) {
                    step.add(Probes, remaining + plan.positions[probe]);
                }
            }
            for (std::size_t kind = 0; kind < Kinds; ++kind) {
                for (const std::uint64_t line : step.lines[kind]) {
                    ++totals.distinct[kind];
                    if (!second.touch(line)) {
                        ++totals.notInSecond[kind];
                        if (!third.touch(line)) {
                            ++totals.notInThird[kind];
                        }
                    }
                }
            }
            ++steps;
        },
        [](const PlacedPixel&) {});
    const double n = static_cast<double>(steps);
    std::printf(
        "%u x %u, %llu steps: the loop %.2f s, %.1f ns a step; searches to ring %.1f on average, %.1f %% "
        "beyond ring 31; lines a step (a %llu KiB %u-way second level):\n",
        size.width, size.height, static_cast<unsigned long long>(steps), loopSeconds, 1e9 * loopSeconds / n,
        static_cast<double>(ringSum) / n, 100.0 * static_cast<double>(farSearches) / n,
        static_cast<unsigned long long>(secondBytes / 1024), secondWays);
    std::printf("%-34s %9s %22s %21s\n", "kind", "distinct", "not in the second level", "not in the third");
    std::array<double, 3> sum = {};
    for (std::size_t kind = 0; kind < Kinds; ++kind) {
        const std::array<double, 3> row = {static_cast<double>(totals.distinct[kind]) / n,
                                           static_cast<double>(totals.notInSecond[kind]) / n,
                                           static_cast<double>(totals.notInThird[kind]) / n};
        for (std::size_t i = 0; i < 3; ++i) {
            sum[i] += row[i];
        }
        std::printf("%-34s %9.1f %22.1f %21.1f\n", KindNames[kind], row[0], row[1], row[2]);
    }
    std::printf("%-34s %9.1f %22.1f %21.1f\n", "all", sum[0], sum[1], sum[2]);
    return 0;
}

} // namespace
} // namespace huespiral

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: huespiral_step_lines WIDTHxHEIGHT [SEED [LAYOUT]]\n");
        return 2;
    }
    char* end = nullptr;
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[1], &end, 10));
    const auto height = *end == 'x' ? static_cast<std::uint32_t>(std::strtoul(end + 1, nullptr, 10)) : 0u;
    const auto seedValue = argc >= 3 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 42u;
    return huespiral::run(huespiral::ImageSize{width, height}, seedValue, argc == 4 ? argv[3] : "rows");
}
