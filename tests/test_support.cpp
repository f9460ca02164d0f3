/*
 * Supports the tests by replaying a generation stage by stage against recorded values, and by
 * hashing, comparing and formatting the lists and colours involved. A reference file is parsed
 * into named lines, then the replay runs the list building, seed painting, sorting and placing in
 * that order. Engine states are compared between stages, so the first mismatch shows which stage
 * diverged. Lists and canvas are compared by digest instead of being stored whole. The remaining
 * helpers give a test its own working folder, read and write files there, and probe the system.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "side_order_support.h"

namespace huespiral {
namespace {
// 16807 * MultiplierInverse = 1 (mod 2^31 - 1).
constexpr std::uint64_t MultiplierInverse = 1407677000;
// The product is 11017 * (2^31 - 1) + 1, which leaves 1. It needs more than 32 bits, hence the
// 64-bit constant.
static_assert(MultiplierInverse * MinStdMultiplier % MinStdModulus == 1);
} // namespace

MinStdEngine engineBefore(std::uint32_t output) {
    // Widening before the multiplication keeps the product from wrapping at 32 bits, which would
    // spoil the remainder. Output 16807 gives state 1, and output 1 gives state 1407677000.
    return MinStdEngine{static_cast<std::uint32_t>(std::uint64_t{output} * MultiplierInverse % MinStdModulus)};
}

// Multiplication wraps modulo 2^64, as the hash intends. An empty span returns the starting value
// unchanged.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t byte : bytes) {
        // The xor must come before the multiplication; the other order is FNV-1, which yields
        // different digests.
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t listDigest(const KeyedList& entries, bool withKeys) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(entries.size() * 8);
    auto put = [&](std::uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            // Shifting fixes the byte order whatever the host's: 0x00012345 goes in as 45 23 01
            // 00.
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    };
    // Keys are indexed alongside the values below, so the counts must agree. The function returns
    // a value, which rules out gtest's fatal assertions, so it records a failure and returns 0.
    if (withKeys && entries.keys.size() != entries.size()) {
        ADD_FAILURE() << "a digest with keys of a list without them";
        return 0;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put(entries.values[i]);
        if (withKeys) {
            // The bits are hashed, not the number, so 0.0 and -0.0 give different digests.
            put(std::bit_cast<std::uint32_t>(entries.keys[i]));
        }
    }
    return fnv1a64(bytes);
}

std::vector<KeyedEntry> entriesOf(const KeyedList& list) {
    EXPECT_EQ(list.keys.size(), list.size());
    std::vector<KeyedEntry> entries;
    // The expectation above does not stop the function, so the loop ends at the shorter of the two
    // arrays.
    for (std::size_t i = 0; i < list.size() && i < list.keys.size(); ++i) {
        entries.push_back({list.values[i], list.keys[i]});
    }
    return entries;
}

// The digit count is a minimum width: hex(0xab, 6) gives "0x0000ab", while a longer value keeps
// all its digits.
std::string hex(std::uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

PackedColour colourAt(const Canvas& canvas, std::uint32_t pixel) {
    // Each pixel takes three consecutive bytes, so pixel 2 starts at byte 6. The pixel must lie
    // within the canvas, as the index is not checked.
    const std::size_t at = std::size_t{pixel} * 3;
    return packColour(canvas.bytes[at], canvas.bytes[at + 1], canvas.bytes[at + 2]);
}

void expectSameEntries(const KeyedList& actual, const KeyedList& expected) {
    // These fatal assertions guard the indexing below. They leave only this function, so the
    // calling test carries on after a failure.
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_EQ(actual.keys.size(), actual.size());
    ASSERT_EQ(expected.keys.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Comparing key bits tells 0.0 from -0.0 and lets identical NaNs match, which float
        // comparison would not.
        if (actual.values[i] != expected.values[i] ||
            std::bit_cast<std::uint32_t>(actual.keys[i]) != std::bit_cast<std::uint32_t>(expected.keys[i])) {
            ADD_FAILURE() << "entry " << i << ": (" << actual.values[i] << ", " << actual.keys[i] << ") against ("
                          << expected.values[i] << ", " << expected.keys[i] << ")";
            return;
        }
    }
}

Generation preparedGeneration(ImageSize size, std::uint32_t seedValue) {
    return prepareGeneration(size, seedValue, unseededRandSource());
}

// The calls must keep this order, because each stage continues from the engine state and lists the
// one before left. A name absent from the reference throws from number() and ends the replay.
void expectGenerationMatches(const ReferenceFile& reference, ImageSize size) {
    const std::uint32_t pixels = pixelCount(size);
    Generation generation =
        startGeneration(size, static_cast<std::uint32_t>(reference.number("seedValue")), unseededRandSource());
    buildLists(generation);
    EXPECT_EQ(generation.engine.state, reference.number("engineStateAfterPixelOrder"));
    paintSeeds(generation);
    EXPECT_EQ(generation.engine.state, reference.number("engineStateAfterSeeds"));
    // The sort drops the visiting keys; each pixel's is kept here as it
    // stands before the sort.
    std::vector<float> visitingKeyOf(pixels);
    ASSERT_EQ(generation.pixelOrder.keys.size(), pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Indexed by pixel number, not list position, so a key can be found again once sorting has
        // moved its pixel.
        visitingKeyOf.at(generation.pixelOrder.values[i]) = generation.pixelOrder.keys[i];
    }
    sortLists(generation);

    // The seeds stay at the fronts of both lists through the sort.
    std::size_t seedLines = 0;
    // A seed line holds list index, pixel, column, row and hex colour. At width 512, pixel 1030 is
    // column 6, row 2, since 1030 = 2 * 512 + 6.
    for (auto [line, end] = reference.lines.equal_range("seed"); line != end; ++line, ++seedLines) {
        const auto& v = line->second;
        const std::size_t i = std::stoul(v[0]);
        EXPECT_EQ(generation.pixelOrder.values[i], std::stoul(v[1])) << "seed " << i;
        EXPECT_EQ(generation.pixelOrder.values[i] % size.width, std::stoul(v[2])) << "seed " << i;
        EXPECT_EQ(generation.pixelOrder.values[i] / size.width, std::stoul(v[3])) << "seed " << i;
        EXPECT_EQ(generation.colourList[i], std::stoul(v[4], nullptr, 16)) << "seed " << i;
    }
    // Without this count, a reference with no seed lines would pass the loop unchecked.
    EXPECT_EQ(seedLines, SeedPixelCount);

    // The sorted lists with the keys they were sorted by: each colour's hue,
    // each pixel's visiting key.
    KeyedList sortedColours{generation.colourList, {}};
    for (const PackedColour colour : sortedColours.values) {
        // The hue is narrowed to float because the digest covers the key's 32-bit pattern.
        sortedColours.keys.push_back(static_cast<float>(hueOf(redOf(colour), greenOf(colour), blueOf(colour))));
    }
    KeyedList sortedPixels{generation.pixelOrder.values, {}};
    for (const std::uint32_t pixel : sortedPixels.values) {
        sortedPixels.keys.push_back(visitingKeyOf.at(pixel));
    }
    // Values are hashed alone and then with keys, so a wrong order can be told from wrong keys in
    // a right order.
    EXPECT_EQ(listDigest(sortedColours, false), reference.number("sortedColourListValuesFnv1a64"));
    EXPECT_EQ(listDigest(sortedColours, true), reference.number("sortedColourListEntriesFnv1a64"));
    EXPECT_EQ(listDigest(sortedPixels, false), reference.number("sortedPixelOrderValuesFnv1a64"));
    EXPECT_EQ(listDigest(sortedPixels, true), reference.number("sortedPixelOrderEntriesFnv1a64"));
    EXPECT_EQ(generation.pixelOrder.values[SeedPixelCount], reference.number("firstPlacementPixel"));

    std::map<std::uint64_t, std::uint64_t> chosen;
    for (auto [line, end] = reference.lines.equal_range("chosen"); line != end; ++line) {
        chosen[std::stoull(line->second[0])] = std::stoull(line->second[1], nullptr, 16);
    }
    // A canvas with fewer than 1000 pixels left after the seeds records one line per placement.
    // The lookup below takes any step up to this count as recorded, so the lines must be numbered
    // from 1 without gaps.
    ASSERT_EQ(chosen.size(), std::min<std::size_t>(1000, pixels - SeedPixelCount));
    RunCounters counters;
    SnapshotSchedule schedule;
    std::uint64_t differing = 0;
    placeSteps(
        generation, SeedPixelCount, pixels,
        [&](std::size_t) {
            // Progress is taken before the step number goes up, so it counts the steps before this
            // one. The second callback reads the number raised here.
            counters.snapshotsWritten += snapshotDue(schedule, progressPercent(counters.stepNumber, size)) ? 1u : 0u;
            ++counters.stepNumber;
        },
        [&](const PlacedPixel& placed) {
            countChoice(counters, placed.kind);
            const std::uint64_t step = counters.stepNumber;
            // The increment runs only for a recorded step whose colour differs. The first such
            // step is reported in full, later ones are just counted for the check after the loop.
            if (step <= chosen.size() && placed.colour != chosen[step] && differing++ == 0) {
                ADD_FAILURE() << "step " << step << ": " << hex(placed.colour, 6) << " against "
                              << hex(chosen[step], 6);
            }
        });
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(counters.randomChoices, reference.number("randomChoices"));
    EXPECT_EQ(counters.acceptedChoices, reference.number("acceptedChoices"));
    EXPECT_EQ(counters.snapshotsWritten, reference.number("snapshotsWritten"));
    EXPECT_EQ(sideNumbersDrawn(unseededRandSource(), generation.sides), reference.number("randCalls"));
    EXPECT_EQ(generation.engine.state, reference.number("engineStateAtEnd"));
    // The same list was hashed after sorting; this digest is of its order once placing has
    // finished.
    EXPECT_EQ(hex(listDigest(KeyedList{generation.colourList, {}}, false), 16),
              hex(reference.number("paintOrderFnv1a64"), 16));
    EXPECT_EQ(hex(fnv1a64(generation.canvas.bytes), 16), hex(reference.number("canvasFnv1a64"), 16));
}

std::uint64_t ReferenceFile::number(const std::string& name) const {
    const auto found = lines.find(name);
    if (found == lines.end() || found->second.empty()) {
        throw std::runtime_error("reference line missing: " + name);
    }
    // Base 0 lets the prefix decide: "0x10" reads as 16, "16" as 16, but "010" is octal and reads
    // as 8.
    return std::stoull(found->second[0], nullptr, 0);
}

ReferenceFile readReference(const std::string& fileName) {
    std::ifstream in(std::string(HUESPIRAL_REFERENCE_DIR) + "/" + fileName);
    if (!in) {
        throw std::runtime_error("cannot read reference file " + fileName);
    }
    ReferenceFile file;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string name;
        words >> name;
        // The default-constructed iterator marks the end of the words. A line with a name alone is
        // stored with no values, which number() treats as missing.
        std::vector<std::string> values{std::istream_iterator<std::string>(words), {}};
        file.lines.emplace(name, std::move(values));
    }
    return file;
}

std::vector<std::string> referenceFileNames() {
    // The replay takes its seed from the file's seedValue line, not from these names.
    return {"seed-1.txt", "seed-42.txt", "seed-2147483646.txt", "seed-3000000000.txt"};
}

std::string consoleHeader(ImageSize size, std::uint32_t channelSize, std::uint32_t extraColours) {
    return "Image size: " + std::to_string(size.width) + " " + std::to_string(size.height) +
           "\nColor channel size: " + std::to_string(channelSize) + "\n" + std::to_string(extraColours) +
           " extra colors\n\nGenerating colors and coordinates\nCreating some random pixels\n"
           "Sorting colors and coordinates\nCreating image\n\n";
}

std::string consoleHeader(ImageSize size) {
    const std::uint32_t channelSize = computeChannelSize(pixelCount(size));
    return consoleHeader(size, channelSize, extraColourCount(channelSize, pixelCount(size)));
}

// The working directory belongs to the whole process, so objects of this type must be nested, the
// last one made being the first destroyed.
TemporaryWorkingFolder::TemporaryWorkingFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "huespiral-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a mutable buffer, and the
    // pattern afterwards holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path = pattern;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
}

TemporaryWorkingFolder::~TemporaryWorkingFolder() {
    std::error_code ignored;
    // The error-code overloads keep the destructor from throwing. The old directory is restored
    // first, so the process is not left inside a removed folder.
    std::filesystem::current_path(previous, ignored);
    // Deleting entries needs write and search permission on their folder, which a test may have
    // taken away.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFileText(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool unnamedFilesOffered() {
    // Support is found by trying. Any failure to open counts as no, and a nameless file vanishes
    // when closed, leaving nothing to clean up.
    const int fd = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::set<std::string> folderEntries(const std::filesystem::path& folder) {
    // A set makes comparisons independent of the order in which the directory lists its entries.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

pid_t unusedProcessId() {
    std::ifstream limit("/proc/sys/kernel/pid_max");
    long long pidMax = 0;
    limit >> pidMax;
    // With a limit of 32768 the highest id is 32767, so 32768 itself is free. An unreadable limit
    // leaves 0 and selects the fallback, as does one too large for the range check before the
    // cast.
    return pidMax > 0 && pidMax < 0x7fff'ffff ? static_cast<pid_t>(pidMax) : 0x7fff'fffe;
}

} // namespace huespiral
