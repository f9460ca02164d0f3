// Records and constants shared by every part of the generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/large_pages.h"

namespace huespiral {

// The program's canvas, chosen when it is built (HUESPIRAL_WIDTH and
// HUESPIRAL_HEIGHT); the core itself takes any size as a value.
#ifndef HUESPIRAL_WIDTH
#define HUESPIRAL_WIDTH 512
#endif
#ifndef HUESPIRAL_HEIGHT
#define HUESPIRAL_HEIGHT 512
#endif
constexpr std::uint32_t ImageWidth = HUESPIRAL_WIDTH;          // pixels
constexpr std::uint32_t ImageHeight = HUESPIRAL_HEIGHT;        // pixels
constexpr std::uint32_t PixelCount = ImageWidth * ImageHeight; // pixels
constexpr std::uint32_t SeedPixelCount = 100;                  // seeds; first position of the placement loop
constexpr std::uint32_t NeighbourCount = 20;                   // coloured neighbours averaged per pixel
constexpr std::uint32_t RingLimit = 99;                        // ring radius at which the search gives up
constexpr std::uint32_t ProbeLimit = 100;                      // probes of one colour choice
constexpr float AcceptDistance = 25.0f;                        // channel units (0..255)

constexpr std::uint32_t LargestPalette = 256u * 256u * 256u; // colours: every 24-bit colour
constexpr std::uint32_t LargestSide = LargestPalette;        // pixels: a row of every 24-bit colour

// How a picture of width x height pixels stands against what can be painted.
enum class PaintableSize {
    Yes,
    SeedsFillIt,           // SeedPixelCount pixels or fewer: no step would be left
    MorePixelsThanColours, // more than LargestPalette: a colour would repeat
};

// The one rule for every size a run paints: more pixels than the seeds and
// no more than the largest palette has colours, so neither side is longer
// than LargestSide. Sides of up to 32 bits each, multiplied in 64.
constexpr PaintableSize paintableSize(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    return pixels <= SeedPixelCount  ? PaintableSize::SeedsFillIt
           : pixels > LargestPalette ? PaintableSize::MorePixelsThanColours
                                     : PaintableSize::Yes;
}

static_assert(paintableSize(ImageWidth, ImageHeight) != PaintableSize::SeedsFillIt, "the seeds would fill the picture");
static_assert(paintableSize(ImageWidth, ImageHeight) != PaintableSize::MorePixelsThanColours,
              "more pixels than 24-bit colours");

// Width and height of a picture in pixels. Every core function takes it as a
// value, so tests and benchmarks can run on other sizes than the program's;
// it has no default, so every caller says which size it means.
struct ImageSize {
    std::uint32_t width;
    std::uint32_t height;
};

// The size the program paints, chosen when it is built.
constexpr ImageSize ProgramSize{ImageWidth, ImageHeight};

// width * height, in 32 bits as every pixel index is.
inline std::uint32_t pixelCount(ImageSize size) { return size.width * size.height; }

using ValueList = std::vector<std::uint32_t, LargePageAllocator<std::uint32_t>>;
using KeyList = std::vector<float, LargePageAllocator<float>>;

// A list to be sorted: the values (colours, pixel indices) and the sort key
// of each, in two arrays. Once sorted only the values are read, so the keys
// exist only while they are needed: the PixelOrder's from its build to its
// sort, the ColourList's (its hues, a function of each colour) only within
// its sort; the ColourList is a ValueList at every other time.
struct KeyedList {
    ValueList values;
    KeyList keys; // keys[i] belongs to values[i]; emptied once the list is sorted
    std::size_t size() const { return values.size(); }
    friend bool operator==(const KeyedList&, const KeyedList&) = default;
};

// Red in bits 0-7, green in bits 8-15, blue in bits 16-23, bits 24-31 zero.
using PackedColour = std::uint32_t;

inline std::uint8_t redOf(PackedColour c) { return static_cast<std::uint8_t>(c); }
inline std::uint8_t greenOf(PackedColour c) { return static_cast<std::uint8_t>(c >> 8); }
inline std::uint8_t blueOf(PackedColour c) { return static_cast<std::uint8_t>(c >> 16); }
inline PackedColour packColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | (green << 8) | (blue << 16);
}

struct RunCounters {
    std::uint32_t stepNumber = 0;       // steps begun
    std::uint32_t randomChoices = 0;    // colours drawn at random
    std::uint32_t acceptedChoices = 0;  // choices within AcceptDistance
    std::uint32_t snapshotsWritten = 0; // in-loop snapshots; number of the next file
};

} // namespace huespiral
