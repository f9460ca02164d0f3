// Writes the reference files of tests/reference/ into a folder: one whole
// generation for each seed value and size, with the visiting keys, both
// sorts and the placement taken from the forms written as they are defined
// (the literal reference), so that the answers do not come from the
// program's fast paths.
//
//   huespiral_make_reference FOLDER [--with-largest]
//
// The 4,096 x 4,096 file (one long literal generation) is written only with
// --with-largest.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "common/canvas.h"
#include "literal_reference.h"
#include "placement/generation.h"
#include "run/progress.h"
#include "run/run.h"
#include "run/snapshots.h"

namespace huespiral {
namespace {

struct ReferenceCase {
    std::string file; // within the folder
    ImageSize size;
    std::uint32_t seedValue = 0;
};

constexpr std::uint64_t Fnv1aStart = 0xcbf29ce484222325ull;

// Passing an earlier result as hash continues that digest as if the bytes had followed on. The
// product wraps modulo 2^64, as FNV-1a requires.
std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t count, std::uint64_t hash = Fnv1aStart) {
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Feeds the word low byte first by shifting, so the digest does not depend on the machine's byte
// order: 0x00030201 goes in as 01, 02, 03, 00.
std::uint64_t hashWord(std::uint64_t hash, std::uint32_t word) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                   static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    return fnv1a64(bytes, 4, hash);
}

// Entry by entry from index 0: the value, then (given keys) the key's bits.
template <class Values, class Keys = std::vector<float>>
std::uint64_t listDigest(const Values& values, const Keys* keys = nullptr) {
    std::uint64_t hash = Fnv1aStart;
    for (std::size_t i = 0; i < values.size(); ++i) {
        hash = hashWord(hash, values[i]);
        if (keys != nullptr) {
            // Hashes the key's bits, not its value, so -0 and +0 give different digests though
            // they sort as equal.
            hash = hashWord(hash, std::bit_cast<std::uint32_t>((*keys)[i]));
        }
    }
    return hash;
}

// Pads to at least the given number of digits and does not cut a longer value: hex(255, 6) gives
// 0x0000ff. The longest text made here, 0x and 16 digits, fits the buffer.
std::string hex(std::uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// Sorts the entries from first on by ascending key, equal keys (-0 and +0
// among them) by ascending value.
template <class Values, class Keys>
void sortEntries(Values& values, Keys& keys, std::size_t first) {
    std::vector<std::pair<float, std::uint32_t>> entries;
    for (std::size_t i = first; i < values.size(); ++i) {
        entries.emplace_back(keys[i], values[i]);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // With distinct values no two entries tie, so the result is fixed even though std::sort is
        // not stable. A NaN key would break this ordering.
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });
    for (std::size_t i = first; i < values.size(); ++i) {
        keys[i] = entries[i - first].first;
        values[i] = entries[i - first].second;
    }
}

// Replays one generation and records each stage as it passes. One engine state runs through keys,
// seeds and random choices, so the stages must keep this order and draw nothing extra.
std::string reference(const ReferenceCase& c) {
    std::ostringstream out;
    const ImageSize size = c.size;
    const std::uint32_t pixels = pixelCount(size);
    const bool defaultSize = size.width == 512 && size.height == 512;
    out << "# reference vectors for one engine seed value"
        << (defaultSize ? std::string()
                        : " on a " + std::to_string(size.width) + " x " + std::to_string(size.height) + " canvas")
        << "; colours are PackedColour hex (red bits 0-7, green 8-15, blue 16-23)\n"
        << "# digests: FNV-1a 64 over little-endian 32-bit words; 'entries' digests mix value then key bits\n"
        << "seedValue " << c.seedValue << "\n";

    Generation generation = startGeneration(size, c.seedValue, unseededRandSource());
    buildLists(generation);
    // Every visiting key again, as defined, from the freshly seeded engine.
    MinStdEngine keyEngine;
    seed(keyEngine, c.seedValue);
    for (std::uint32_t j = 0; j < pixels; ++j) {
        // Key j goes to entry j, which relies on buildLists leaving pixel j there. Each key draws
        // noise, so the pixels must be visited row by row: on a 512-wide canvas j = 1000 is column
        // 488, row 1.
        generation.pixelOrder.keys[j] = literalVisitingKey(j % size.width, j / size.width, size, keyEngine);
    }
    out << "engineStateAfterPixelOrder " << keyEngine.state << "\n";
    // Carries on from the state the keys left, so the seed draws follow directly after the last
    // noise.
    generation.engine = keyEngine;
    // The seeds exchanged on the colour list built in full, as defined.
    buildColourList(channelLevels(generation.channelSize), generation.colourList);
    literalPlaceSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);
    out << "engineStateAfterSeeds " << generation.engine.state << "\n";
    out << "# seed i pixelIndex column row colour\n";
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        const std::uint32_t pixel = generation.pixelOrder.values[i];
        out << "seed " << i << " " << pixel << " " << pixel % size.width << " " << pixel / size.width << " "
            << hex(generation.colourList[i], 6) << "\n";
    }

    // Both sorts from their definitions, each colour keyed by the library's hue.
    std::vector<float> hues;
    // Taken after the seed exchange, so hue i belongs to colour i. The seeds get hues too, which
    // keeps the indices equal, though the sort skips them.
    for (const PackedColour colour : generation.colourList) {
        hues.push_back(static_cast<float>(hueOf(redOf(colour), greenOf(colour), blueOf(colour))));
    }
    sortEntries(generation.colourList, hues, SeedPixelCount);
    sortEntries(generation.pixelOrder.values, generation.pixelOrder.keys, SeedPixelCount);
    // Digested before the placement, whose swaps reorder the colour list.
    out << "sortedColourListValuesFnv1a64 " << hex(listDigest(generation.colourList), 16) << "\n"
        << "sortedColourListEntriesFnv1a64 " << hex(listDigest(generation.colourList, &hues), 16) << "\n"
        << "sortedPixelOrderValuesFnv1a64 " << hex(listDigest(generation.pixelOrder.values), 16) << "\n"
        << "sortedPixelOrderEntriesFnv1a64 "
        << hex(listDigest(generation.pixelOrder.values, &generation.pixelOrder.keys), 16) << "\n"
        << "firstPlacementPixel " << generation.pixelOrder.values[SeedPixelCount] << "\n"
        << "# chosen step colour (step 1 = first placement step, PixelOrder position 100)\n";

    // The placement loop, pixel by pixel and probe by probe. A search draws
    // three side-order numbers for every ring it looks at.
    RunCounters counters;
    SnapshotSchedule schedule;
    std::uint64_t sideNumbers = 0;
    for (std::size_t position = SeedPixelCount; position < pixels; ++position) {
        // Checked before the step is counted, so it goes by the progress made up to the previous
        // pixel.
        counters.snapshotsWritten += snapshotDue(schedule, progressPercent(counters.stepNumber, size)) ? 1u : 0u;
        ++counters.stepNumber;
        const std::uint32_t pixel = generation.pixelOrder.values[position];
        const NeighbourSample sample = literalSampleNeighbours(generation.canvas, pixel, generation.sides);
        // The ring is the last one looked at, whether or not the search succeeded; a search ending
        // on ring 4 adds 12.
        sideNumbers += 3 * std::uint64_t{sample.ring};
        // One position serves both lists: the colours before it are used up, and the choice swaps
        // its colour into this entry.
        const ColourChoice choice = literalChooseColour(sample, generation.colourList, position, generation.engine);
        countChoice(counters, choice.kind);
        paintPixel(generation.canvas, pixel, choice.colour);
        if (counters.stepNumber <= 1000) {
            out << "chosen " << counters.stepNumber << " " << hex(choice.colour, 6) << "\n";
        }
    }
    // By now the colour list stands in painting order, which paintOrderFnv1a64 records. The canvas
    // digest takes the raw bytes, not words.
    out << "randomChoices " << counters.randomChoices << "\n"
        << "acceptedChoices " << counters.acceptedChoices << "\n"
        << "snapshotsWritten " << counters.snapshotsWritten << "\n"
        << "randCalls " << sideNumbers << "\n"
        << "engineStateAtEnd " << generation.engine.state << "\n"
        << "paintOrderFnv1a64 " << hex(listDigest(generation.colourList), 16) << "\n"
        << "canvasFnv1a64 " << hex(fnv1a64(generation.canvas.bytes.data(), generation.canvas.bytes.size()), 16) << "\n";
    return out.str();
}

} // namespace
} // namespace huespiral

int main(int argc, char** argv) {
    using namespace huespiral;
    // Past this check a third argument can only be the flag, so argc == 3 alone selects the
    // largest case further down.
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--with-largest")) {
        std::cerr << "usage: huespiral_make_reference FOLDER [--with-largest]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Each size needs more than SeedPixelCount pixels, since the first entry behind the seeds is
    // read; the smallest here, 101 x 77, has 7,777.
    std::vector<ReferenceCase> cases = {
        {"seed-1.txt", {512, 512}, 1},
        {"seed-42.txt", {512, 512}, 42},
        {"seed-2147483646.txt", {512, 512}, 2147483646u},
        {"seed-3000000000.txt", {512, 512}, 3000000000u},
        {"sizes/seed-7-256x128.txt", {256, 128}, 7},
        {"sizes/seed-5-101x77.txt", {101, 77}, 5},
        {"sizes/seed-3-100x100.txt", {100, 100}, 3},
        {"sizes/seed-11-1024x1024.txt", {1024, 1024}, 11},
    };
    if (argc == 3) {
        cases.push_back({"sizes/seed-1-4096x4096.txt", {4096, 4096}, 1});
    }
    std::error_code error;
    // Creates the folder itself as well when needed; a directory that already exists is not an
    // error.
    std::filesystem::create_directories(folder / "sizes", error);
    if (error) {
        std::cerr << "huespiral_make_reference: " << (folder / "sizes").string() << ": " << error.message() << "\n";
        return 1;
    }
    for (const ReferenceCase& c : cases) {
        const std::filesystem::path path = folder / c.file;
        // Generated in full before the file is opened, so an old file is not emptied until its
        // replacement is ready.
        const std::string text = reference(c);
        // Binary mode keeps each line end a single newline on every platform, so the files compare
        // byte for byte.
        std::ofstream file(path, std::ios::binary);
        file << text;
        file.close();
        // Closing first flushes the buffer, so this one test catches a failed open, write or
        // flush. Files already written stay.
        if (!file) {
            std::cerr << "huespiral_make_reference: " << path.string() << ": cannot write\n";
            return 1;
        }
    }
    return 0;
}
