// Helpers shared by the tests: digests, reference files, temporary folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/canvas.h"
#include "common/types.h"
#include "placement/generation.h"
#include "random/min_std.h"
#include "run/run.h"

namespace huespiral {

// The canvas the tests' known answers are for, whatever size the program
// itself is built for.
constexpr ImageSize FullSize{512, 512};
constexpr std::uint32_t FullPixels = 512 * 512;

// One entry of a KeyedList, value and key side by side.
struct KeyedEntry {
    std::uint32_t value = 0;
    float key = 0.0f;
    friend bool operator==(const KeyedEntry&, const KeyedEntry&) = default;
};

// An engine whose next step outputs `output` (in [1, 2^31 - 2]): the state
// stepped back once, by the inverse of the multiplier.
MinStdEngine engineBefore(std::uint32_t output);

// 64-bit FNV-1a over bytes.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

// FNV-1a over a list: each value as four little-endian bytes, then with keys
// also each key's bit pattern.
std::uint64_t listDigest(const KeyedList& entries, bool withKeys);

// The entries of a list that has its keys, value and key side by side.
std::vector<KeyedEntry> entriesOf(const KeyedList& list);

// "0x" and `digits` hex digits, zero-padded: failures show colours and digests as they are written down.
std::string hex(std::uint64_t value, int digits);

// The colour at `pixel` of the canvas.
PackedColour colourAt(const Canvas& canvas, std::uint32_t pixel);

// Entry by entry, value and key bits; reports the first difference only.
void expectSameEntries(const KeyedList& actual, const KeyedList& expected);

// A generation of `size` prepared from `seedValue`, with the side order of a
// never-seeded rand().
Generation preparedGeneration(ImageSize size, std::uint32_t seedValue);

// One reference file: every "name value..." line, the values split on blanks.
struct ReferenceFile {
    std::multimap<std::string, std::vector<std::string>> lines;
    std::uint64_t number(const std::string& name) const; // first value, decimal or 0x hex
};
ReferenceFile readReference(const std::string& fileName);

// One generation of `size` from the file's seed value, held against every
// value the file records, phase by phase.
void expectGenerationMatches(const ReferenceFile& reference, ImageSize size);
std::vector<std::string> referenceFileNames();

// What a run of `size` prints before its progress lines: the size, the
// channel size and the extra colours given, the phase lines, and the empty
// line after them.
std::string consoleHeader(ImageSize size, std::uint32_t channelSize, std::uint32_t extraColours);
// The same with the channel size and extra colours of the palette for `size`.
std::string consoleHeader(ImageSize size);

// A fresh empty folder made the working directory for the object's lifetime.
struct TemporaryWorkingFolder {
    TemporaryWorkingFolder();
    ~TemporaryWorkingFolder();
    TemporaryWorkingFolder(const TemporaryWorkingFolder&) = delete;
    TemporaryWorkingFolder& operator=(const TemporaryWorkingFolder&) = delete;
    std::filesystem::path path;
    std::filesystem::path previous;
};

// The whole file as bytes or as text; empty when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
std::string readFileText(const std::filesystem::path& path);

// Creates or replaces the file at `path` holding exactly these bytes or this text.
void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writeFileText(const std::filesystem::path& path, std::string_view text);

// Whether the file system under the working folder offers files without a
// name; publishFile falls back to a named temporary file where it does not.
bool unnamedFilesOffered();

// The names of the entries of a folder.
std::set<std::string> folderEntries(const std::filesystem::path& folder);

// A process id no process has: the system hands out ids below pid_max.
pid_t unusedProcessId();

} // namespace huespiral
