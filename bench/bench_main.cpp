// Benchmarks of every phase on real data, and whole generations by size.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "colour/colour_list.h"
#include "colour/hue_order.h"
#include "colour/palette.h"
#include "colour/pixel_order.h"
#include "colour/sort_by_key.h"
#include "image/bmp.h"
#include "image/publish.h"
#include "placement/colour_choice.h"
#include "placement/generation.h"
#include "placement/neighbours.h"
#include "placement/seeds.h"
#include "run/run.h"

namespace huespiral {
namespace {

constexpr std::uint32_t BenchSeed = 42;

constexpr ImageSize BenchSize{512, 512};
constexpr std::uint32_t BenchPixels = 512 * 512;

// A generation built, seeded and sorted: the state the placement loop starts from.
Generation preparedGeneration(ImageSize size = BenchSize) {
    return prepareGeneration(size, BenchSeed, unseededRandSource());
}

// The lists of that generation as they stand before the sort, the colour
// list as the seeds' exchanges would leave it built in full: each seed's
// colour exchanged in turn from its place to the front.
Generation unsortedGeneration(ImageSize size = BenchSize) {
    Generation generation = startGeneration(size, BenchSeed, unseededRandSource());
    buildLists(generation);
    paintSeeds(generation);
    const ValueList seedColours = generation.colourList;
    generation.colourList.clear();
    buildColourList(channelLevels(generation.channelSize), generation.colourList);
    for (std::size_t i = 0; i < SeedPixelCount; ++i) {
        const auto at = std::find(generation.colourList.begin() + static_cast<std::ptrdiff_t>(i),
                                  generation.colourList.end(), seedColours[i]);
        std::iter_swap(generation.colourList.begin() + static_cast<std::ptrdiff_t>(i), at);
    }
    return generation;
}

// The same generation run until `steps` placement steps are done.
Generation generationAfter(std::uint32_t steps) {
    Generation generation = preparedGeneration();
    placeSteps(generation, SeedPixelCount, SeedPixelCount + steps);
    return generation;
}

// Gives every colour its hue as its sort key.
void keyColours(KeyedList& list) {
    list.keys.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        list.keys[i] = colourHueKey(list.values[i]);
    }
}

// The colour list built and given its hues.
void BM_buildColourList(benchmark::State& state) {
    const std::vector<std::uint32_t> levels = channelLevels(64);
    for (auto _ : state) {
        KeyedList list;
        list.values.reserve(BenchPixels);
        buildColourList(levels, list.values);
        keyColours(list);
        benchmark::DoNotOptimize(list.keys.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * BenchPixels);
}
BENCHMARK(BM_buildColourList)->Unit(benchmark::kMillisecond);

void BM_buildPixelOrder(benchmark::State& state) {
    KeyedList order;
    MinStdEngine engine;
    for (auto _ : state) {
        buildPixelOrder(order, BenchSize, engine);
        benchmark::DoNotOptimize(order.keys.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * BenchPixels);
}
BENCHMARK(BM_buildPixelOrder)->Unit(benchmark::kMillisecond);

// The floor of the visiting keys: only their sqrt, sin, atan2 and fmod calls,
// on the same arguments (without the noises).
void BM_pixelOrderMathsOnly(benchmark::State& state) {
    for (auto _ : state) {
        double total = 0.0;
        for (std::uint32_t j = 0; j < BenchPixels; ++j) {
            const float cx = static_cast<float>(j & 511) * (1.0f / 512.0f);
            const float cy = static_cast<float>(j >> 9) * (1.0f / 512.0f);
            const double dy = 0.5 - static_cast<double>(cy);
            const double dx = 0.5 - static_cast<double>(cx);
            const auto rf = static_cast<float>(std::sqrt(dy * dy + dx * dx));
            const double angle = std::atan2(static_cast<double>(cx) - 0.5, static_cast<double>(cy) - 0.5);
            total += std::sin(static_cast<double>(-rf) * 100.0) +
                     std::fmod(angle + 10.0 * static_cast<double>(rf) + 3.141592653589793, 6.283185307179586);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * BenchPixels);
}
BENCHMARK(BM_pixelOrderMathsOnly)->Unit(benchmark::kMillisecond);

// Sorting one list from position 100 as the run does (arg 0: colours, with
// their hues as keys, 1: pixels, 2: the pixels of a 4,096 x 4,096 picture),
// with `sort`. Each iteration sorts a fresh copy of the unsorted list; the
// copy (2 MB, well under a tenth of a millisecond; 128 MB for the large
// pixel order) is included, into memory already touched before the loop.
template <class Sort>
void sortOneList(benchmark::State& state, Sort sort) {
    const bool large = state.range(0) == 2;
    Generation generation = unsortedGeneration(large ? ImageSize{4096, 4096} : BenchSize);
    KeyedList colours{large ? ValueList{} : generation.colourList, {}};
    keyColours(colours);
    const KeyedList& unsorted = state.range(0) == 0 ? colours : generation.pixelOrder;
    KeyedList list = unsorted;
    for (auto _ : state) {
        list = unsorted;
        sort(list);
        benchmark::DoNotOptimize(list.values.data());
    }
    if (!std::is_sorted(list.keys.begin() + SeedPixelCount, list.keys.end())) {
        state.SkipWithError("the list is not sorted by key");
    }
    state.SetLabel(state.range(0) == 0 ? "colours" : large ? "pixels 4096" : "pixels");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(unsorted.size() - SeedPixelCount));
}

void BM_sortByKey(benchmark::State& state) {
    sortOneList(state, [](KeyedList& list) { sortByKey(list, SeedPixelCount); });
}
BENCHMARK(BM_sortByKey)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The colour list's whole sort as the run needs it, from the unsorted list
// (first arg 0: hue keys then sortByKey, 1: dealColoursByHue; second: the
// picture's side, 512 or 4,096), copy included.
void BM_colourSort(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(1));
    const Generation generation = unsortedGeneration(ImageSize{side, side});
    const std::vector<std::uint32_t> levels = channelLevels(generation.channelSize);
    ValueList list;
    for (auto _ : state) {
        list = generation.colourList;
        if (state.range(0) == 0) {
            KeyedList colours{std::move(list), {}};
            keyColours(colours);
            sortByKey(colours, SeedPixelCount);
            list = std::move(colours.values);
        } else {
            dealColoursByHue(list, SeedPixelCount, levels);
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.SetLabel(state.range(0) == 0 ? "hue keys + sortByKey" : "dealColoursByHue");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            (std::int64_t{side} * side - SeedPixelCount));
}
BENCHMARK(BM_colourSort)->Args({0, 512})->Args({1, 512})->Args({1, 4096})->Unit(benchmark::kMillisecond);

// The same lists through std::sort with the same order, for comparison (on
// entries of value and key side by side, made from the list in each call).
void BM_stdSortSameOrder(benchmark::State& state) {
    struct Entry {
        std::uint32_t value;
        float key;
    };
    std::vector<Entry> entries;
    sortOneList(state, [&](KeyedList& list) {
        entries.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            entries[i] = {list.values[i], list.keys[i]};
        }
        std::sort(entries.begin() + SeedPixelCount, entries.end(), [](const Entry& a, const Entry& b) {
            return a.key < b.key || (a.key == b.key && a.value < b.value);
        });
        for (std::size_t i = 0; i < list.size(); ++i) {
            list.keys[i] = entries[i].key;
        }
    });
}
BENCHMARK(BM_stdSortSameOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_placeSeeds(benchmark::State& state) {
    Generation generation = unsortedGeneration();
    const std::vector<std::uint32_t> levels = channelLevels(generation.channelSize);
    for (auto _ : state) {
        placeSeeds(generation.pixelOrder, levels, generation.colourList, generation.canvas, generation.engine);
        benchmark::DoNotOptimize(generation.canvas.bytes.data());
    }
}
BENCHMARK(BM_placeSeeds);

// One neighbour search at a moment of the run: arg = steps already placed
// (0: seeds only; 130,000: a pixel on the growing edge; 250,000: late).
void BM_sampleNeighbours(benchmark::State& state) {
    const auto steps = static_cast<std::uint32_t>(state.range(0));
    Generation generation = generationAfter(steps);
    SideOrderSource& sides = generation.sides;
    // The next 256 pixels of the visiting order, searched in turn.
    std::size_t next = 0;
    for (auto _ : state) {
        const std::uint32_t pixel = generation.pixelOrder.values[SeedPixelCount + steps + (next++ & 255)];
        benchmark::DoNotOptimize(sampleNeighbours(generation.canvas, pixel, sides));
    }
}
BENCHMARK(BM_sampleNeighbours)->Arg(0)->Arg(130000)->Arg(250000);

// One colour choice with 262,044 remaining colours: arg 0 an average that
// the first probe accepts, arg 1 one that no probe accepts (all 33 probed).
// Each call is undone, so every iteration makes the same choice; one that
// takes the other path stops the benchmark with an error.
void BM_chooseColour(benchmark::State& state) {
    const Generation generation = preparedGeneration();
    const bool acceptedAtOnce = state.range(0) == 0;
    const ChoiceKind expected = acceptedAtOnce ? ChoiceKind::Accepted : ChoiceKind::Closest;
    const auto remaining = static_cast<std::int32_t>(pixelCount(BenchSize) - SeedPixelCount);
    MinStdEngine engine;
    // The average, and where its choice lies among the remaining colours.
    auto chosenFor = [&](const NeighbourSample& candidate, ColourChoice& choice) {
        ValueList trial = generation.colourList;
        choice = chooseColour(candidate, trial, SeedPixelCount, engine);
        const auto at =
            std::find(generation.colourList.begin() + SeedPixelCount, generation.colourList.end(), choice.colour);
        return static_cast<std::size_t>(at - generation.colourList.begin()) - SeedPixelCount;
    };
    NeighbourSample sample{true, 0.0f, 0.0f, 0.0f};
    std::size_t chosen = 0;
    ColourChoice choice;
    if (acceptedAtOnce) {
        // The colour at the estimated position of a dark red average is itself close.
        const std::int32_t estimate = estimatedPosition(200.0f, 10.0f, 10.0f, remaining);
        const PackedColour target = generation.colourList[SeedPixelCount + static_cast<std::size_t>(estimate)];
        sample = {true, 20.0f * redOf(target), 20.0f * greenOf(target), 20.0f * blueOf(target)};
        chosen = chosenFor(sample, choice);
    } else {
        // The first average on a coarse grid that none of the 33 probes accepts.
        for (std::uint32_t v = 0; v < 8 * 8 * 8 && choice.kind != ChoiceKind::Closest; ++v) {
            sample = {true, 20.0f * static_cast<float>(v % 8 * 36), 20.0f * static_cast<float>(v / 8 % 8 * 36),
                      20.0f * static_cast<float>(v / 64 * 36)};
            chosen = chosenFor(sample, choice);
        }
    }
    ValueList list = generation.colourList;
    PackedColour* const front = list.data() + SeedPixelCount;
    std::int64_t onPath = 0;
    for (auto _ : state) {
        // colourFront stays at 100: each call exchanges two remaining entries.
        const ColourChoice made = chooseColour(sample, list, SeedPixelCount, engine);
        benchmark::DoNotOptimize(made.colour);
        onPath += made.kind == expected ? 1 : 0;
        // The chosen colour goes back to where the next call finds it.
        std::swap(front[0], front[chosen]);
    }
    if (onPath != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError(acceptedAtOnce ? "the first probe did not accept" : "a probe accepted");
    }
    state.SetLabel(acceptedAtOnce ? "accepted at once" : "full probing");
}
BENCHMARK(BM_chooseColour)->Arg(0)->Arg(1);

void BM_encodeBmp(benchmark::State& state) {
    const Canvas canvas = preparedGeneration().canvas;
    std::size_t size = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> file = encodeBmp(canvas.bytes, BenchSize.width, BenchSize.height);
        benchmark::DoNotOptimize(file.data());
        size = file.size();
    }
    if (size != 786486) {
        state.SkipWithError("not a whole 512 x 512 picture");
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(bmpFileSize(BenchSize.width, BenchSize.height)));
}
BENCHMARK(BM_encodeBmp)->Unit(benchmark::kMillisecond);

// An arg0 x arg0 picture published in the system's temporary folder, kept
// in the page cache (arg1 0) or synced to the disk as the finished picture
// is (arg1 1).
void BM_publishFile(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> pixels(std::size_t{side} * side * 3, 0x5A);
    const std::string path = (std::filesystem::temp_directory_path() / "huespiral-bench.bmp").string();
    PublishOptions options;
    options.durability = state.range(1) == 0 ? Durability::Cached : Durability::Synced;
    const ByteProducer produce = [&](const ByteSink& sink) { return produceBmp(pixels, side, side, sink); };
    bool published = true;
    for (auto _ : state) {
        published = publishFile(path, produce, options).published && published;
    }
    if (!published) {
        state.SkipWithError("the picture was not published");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bmpFileSize(side, side)));
    state.SetLabel(state.range(1) == 0 ? "cached" : "synced");
}
BENCHMARK(BM_publishFile)
    ->Args({512, 0})
    ->Args({512, 1})
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->Unit(benchmark::kMillisecond);

// A whole generation of arg x arg pixels with its console output and
// snapshots (written into a temporary folder), as the program runs it.
void BM_wholeGeneration(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "huespiral-bench-run";
    std::filesystem::create_directories(folder / "images");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    int status = 0;
    for (auto _ : state) {
        std::ostringstream console;
        std::ostringstream errors;
        RunIo io{readSystemClock, console, errors};
        status |= runPainting(ImageSize{side, side}, io, unseededRandSource());
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    if (status != 0) {
        state.SkipWithError("a run did not complete with every picture written");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_wholeGeneration)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
// Every 24-bit colour once: one generation takes many seconds, so one is timed.
BENCHMARK(BM_wholeGeneration)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace huespiral
