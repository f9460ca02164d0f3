// The seed a picture was painted from, found from its seed pixels and held
// to its first placement steps, and the picture painted again from it to
// compare: from pixels held in memory, with no file read or written, so that
// any reader of pictures can use it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/types.h"

namespace huespiral {

// `pixels` below: width * height pixels of red, green and blue bytes in
// reading order, the top row first, as the picture readers give them.

// Placement steps painted again and compared with the picture before its
// seed is named. The first steps lie near the centre along the spiral and
// each takes a colour from its neighbours' average, so a picture laid out at
// another width and height, or with other pixels than the seeds moved,
// differs within the first few; a thousand leave chance no room, and cost a
// millisecond beside the generation's preparation even at 4,096 x 4,096.
constexpr std::uint64_t ComparedSteps = 1000; // placement steps

struct PictureOrigin {
    std::uint32_t seedValue = 0;     // of the seed values that paint it, the one a clock can give
    std::uint64_t paintedPixels = 0; // paintedPixelCount
    // The first placement steps painted again and found as the picture shows
    // them: ComparedSteps, or fewer where the picture shows fewer painted.
    std::uint64_t comparedSteps = 0;
};

// The pixels a picture shows painted: the non-zero ones, a black seed, and
// the last zero pixel where every other one is painted (the picture is then
// finished, its last black painted). Black painted elsewhere in a snapshot
// looks unpainted and is not counted.
std::uint64_t paintedPixelCount(std::span<const std::uint8_t> pixels, ImageSize size, bool blackSeed);

// What the search made of a picture: the seed, or why no seed explains it.
struct OriginSearch {
    std::optional<PictureOrigin> origin;
    std::string refusal; // without an origin: the words after "not painted by huespiral: "
};

// The seed of a picture huespiral painted: a seed whose seed pass painted all
// 100 of its seed pixels with their colours and whose first placement steps
// (ComparedSteps of them, or as many as the picture shows painted) paint the
// picture's pixels, at the picture's own width and height. Where several
// seeds make the same seed pass, the first whose steps agree; where none
// agrees, the refusal names the step that differs for the one that agreed
// longest.
OriginSearch searchPictureOrigin(std::span<const std::uint8_t> pixels, ImageSize size);

// searchPictureOrigin's origin alone.
std::optional<PictureOrigin> findPictureOrigin(std::span<const std::uint8_t> pixels, ImageSize size);

// A picture as a reader gives it, seen by the search without the reader's
// own record: the search is also built where no reader is.
struct PicturePixels {
    std::span<const std::uint8_t> pixels; // as `pixels` above; empty for a size no palette has
    ImageSize size;
    bool wideColours = false; // some pixel has 16-bit samples between levels: no colour huespiral paints
};

// searchPictureOrigin for `picture`, refused for one with wide colours.
OriginSearch originOf(const PicturePixels& picture);

// findPictureOrigin's seed value alone.
std::optional<std::uint32_t> seedOfPicture(std::span<const std::uint8_t> pixels, ImageSize size);

struct ReplayComparison {
    std::uint64_t differing = 0; // pixels whose bytes differ
    // The first differing pixel in reading order, from the top-left.
    std::uint32_t firstColumn = 0;
    std::uint32_t firstRow = 0;
    std::array<std::uint8_t, 3> shown = {};     // its red, green and blue in the picture
    std::array<std::uint8_t, 3> repainted = {}; // and as painted again
};

// Paints seedValue at `size` again, stopping at the first step whose canvas
// has as many non-zero pixels as the picture (the end for a finished
// picture), and compares every pixel with the picture's. The size can be
// painted.
ReplayComparison replayAndCompare(std::span<const std::uint8_t> pixels, ImageSize size, std::uint32_t seedValue);

// What huespiral-check --origin [--replay] says of a picture, whatever read it.
struct OriginVerdict {
    // One line, ending in "\n". Without replay "NAME: the seed pixels and the
    // first K steps match seed S, W x H, P of N pixels painted; not
    // replayed"; with replay "NAME: painted by huespiral, seed S, W x H, P of
    // N pixels painted; replayed: every pixel the same"; else "NAME: not
    // painted by huespiral: " and why.
    std::string lines;
    bool passes = false; // a seed found, and with replay every pixel painted again the same
    // The seed whose seed pixels and first steps match, even where the
    // replay then differs; none where no seed explains the picture.
    std::optional<PictureOrigin> origin;
};

// The verdict on `picture` under the name `name`; with `replay`, the seed
// found painted again and compared.
OriginVerdict originVerdict(std::string_view name, const PicturePixels& picture, bool replay);

} // namespace huespiral
