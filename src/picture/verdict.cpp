#include "picture/verdict.h"

#include <array>
#include <cassert>
#include <utility>

#include "colour/palette.h"
#include "common/types.h"

namespace huespiral {
namespace {

// The pixel whose colour decided the verdict, as soon as one does: the
// first, in the order the pixels came, that repeats a colour or lies
// outside the palette.
struct Fault {
    enum Kind { None, Repeated, OffPalette } kind = None;
    std::uint64_t pixel = 0;
    bool wide = false;                  // rgb holds 16-bit samples
    std::array<std::uint16_t, 3> rgb{}; // of the pixel
};

// Everything the check keeps while the rows come: one bit per 24-bit
// colour (2 MiB) and the counts; nothing of the picture itself.
struct Judge {
    CheckOptions options;
    std::uint32_t width = 0;
    std::uint64_t count = 0;
    bool paletteFits = false;
    std::uint32_t channelSize = 0;
    std::array<bool, 256> isLevel{};
    std::vector<std::uint64_t> seen;
    std::uint64_t judged = 0; // pixels given so far
    std::uint64_t distinct = 0;
    std::uint64_t black = 0;
    Fault fault;
};

void startJudging(Judge& judge, std::uint32_t width, std::uint32_t height) {
    judge.width = width;
    judge.count = std::uint64_t{width} * height;
    judge.paletteFits = judge.count > 0 && judge.count <= LargestPalette;
    if (judge.paletteFits) {
        judge.channelSize = computeChannelSize(static_cast<std::uint32_t>(judge.count));
        judge.isLevel = levelTable(channelLevels(judge.channelSize));
    }
    if (judge.count > 0) {
        judge.seen.assign(LargestPalette / 64, 0);
    }
}

// A pixel with an 8-bit colour; false once the verdict is known.
bool judgeColour(Judge& judge, std::uint64_t pixel, const std::uint8_t* rgb) {
    ++judge.judged;
    if (!(judge.isLevel[rgb[0]] && judge.isLevel[rgb[1]] && judge.isLevel[rgb[2]])) {
        judge.fault = {Fault::OffPalette, pixel, false, {rgb[0], rgb[1], rgb[2]}};
        return false;
    }
    const std::uint32_t colour = rgb[0] | (std::uint32_t{rgb[1]} << 8) | (std::uint32_t{rgb[2]} << 16);
    if (colour == 0) {
        ++judge.black;
        if (judge.options.unfinished) {
            return true;
        }
    }
    std::uint64_t& word = judge.seen[colour / 64];
    const std::uint64_t bit = std::uint64_t{1} << (colour % 64);
    if ((word & bit) != 0) {
        judge.fault = {Fault::Repeated, pixel, false, {rgb[0], rgb[1], rgb[2]}};
        return false;
    }
    word |= bit;
    ++judge.distinct;
    return true;
}

// The pixels of a row judged in the order given; false once the verdict is
// known. A pixel of 16-bit samples not all v * 257 has no 8-bit colour and
// lies outside every palette.
bool judgeRow(Judge& judge, const PictureRow& row) {
    if (!judge.paletteFits) {
        return false; // no pixels, or more than any palette has: known at the size
    }
    const std::uint64_t rowStart = std::uint64_t{row.row} * judge.width + row.firstColumn;
    for (std::size_t i = 0; i < row.count; ++i) {
        const std::uint64_t pixel = rowStart + i * row.columnStep;
        if (row.samples != nullptr) {
            const std::uint16_t* wide = row.samples + i * 3;
            if (wide[0] % 257 != 0 || wide[1] % 257 != 0 || wide[2] % 257 != 0) {
                ++judge.judged;
                judge.fault = {Fault::OffPalette, pixel, true, {wide[0], wide[1], wide[2]}};
                return false;
            }
        }
        if (!judgeColour(judge, pixel, row.rgb + i * 3)) {
            return false;
        }
    }
    return true;
}

// Where the fault's pixel is, as viewers count: column from the left, row
// from the top, both from 0.
std::string describe(const Fault& fault, std::uint32_t width) {
    return "the pixel at column " + std::to_string(fault.pixel % width) + ", row " +
           std::to_string(fault.pixel / width);
}

std::string colourOf(const Fault& fault) {
    return std::string(fault.wide ? "16-bit rgb(" : "rgb(") + std::to_string(fault.rgb[0]) + ", " +
           std::to_string(fault.rgb[1]) + ", " + std::to_string(fault.rgb[2]) + ")";
}

std::string pixels(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " pixel" : " pixels"); }

// Levels shown before "...": enough to see the steps and where they first
// change (at the twelfth level for 64).
constexpr std::uint32_t LevelsShown = 12;

// The rule and the first levels of the channelSize-level palette, and, when
// the picture's pixel count is not the palette's, that a picture of this
// size (a crop among them) has this palette.
std::string paletteTerms(std::uint32_t channelSize, std::uint64_t count) {
    std::string terms = "levels round(j x 255 / " + std::to_string(channelSize - 1) + "): ";
    const std::vector<std::uint32_t> levels = channelLevels(channelSize);
    for (std::uint32_t j = 0; j < levels.size() && j < LevelsShown; ++j) {
        if (j != 0) {
            terms += ", ";
        }
        terms += std::to_string(levels[j]);
    }
    terms += levels.size() > LevelsShown ? ", ..." : "";
    const std::uint64_t colours = std::uint64_t{channelSize} * channelSize * channelSize;
    if (colours != count) {
        terms += "; " + std::to_string(count) + " pixels, fewer than its " + std::to_string(colours) +
                 " colours: the palette of a picture of this size, a crop among them";
    }
    return terms;
}

PictureVerdict verdictOf(const Judge& judge) {
    PictureVerdict verdict;
    verdict.distinctColours = judge.distinct;
    verdict.paintedPixels = judge.options.unfinished ? judge.count - judge.black : judge.count;
    const Fault& fault = judge.fault;
    if (judge.count == 0) {
        verdict.failure = "the picture has no pixels";
    } else if (!judge.paletteFits) {
        verdict.failure = pixels(judge.count) + ", more than the " + std::to_string(LargestPalette) +
                          " colours of the largest palette";
    } else if (fault.kind == Fault::Repeated) {
        verdict.failure = describe(fault, judge.width) + " repeats a colour used before: " + colourOf(fault);
    } else if (fault.kind == Fault::OffPalette) {
        verdict.failure = describe(fault, judge.width) + " is outside the " + std::to_string(judge.channelSize) +
                          "-level palette (" + paletteTerms(judge.channelSize, judge.count) + "): " + colourOf(fault);
    }
    if (fault.kind != Fault::None) {
        // Painted pixels and distinct colours are then of the pixels read.
        verdict.paintedPixels = judge.options.unfinished ? judge.judged - judge.black : judge.judged;
        verdict.failure += "; read no further, " + std::to_string(judge.judged) + " of " + std::to_string(judge.count) +
                           " pixels read";
    }
    verdict.passes = verdict.failure.empty();
    return verdict;
}

PictureSink judgeSink(Judge& judge) {
    return {[&judge](std::uint32_t width, std::uint32_t height) { startJudging(judge, width, height); },
            [&judge](const PictureRow& row) { return judgeRow(judge, row); }};
}

} // namespace

PictureVerdict checkPicture(const DecodedPicture& image, const CheckOptions& options) {
    assert(image.pixels.size() == std::uint64_t{image.width} * image.height * 3);
    Judge judge;
    judge.options = options;
    startJudging(judge, image.width, image.height);
    // Rows given as a reader gives them, 16-bit samples where the picture has
    // pixels between levels.
    std::vector<std::uint16_t> samples;
    auto wide = image.wide.begin();
    for (std::uint32_t row = 0; row < image.height && image.width > 0; ++row) {
        const std::uint64_t rowStart = std::uint64_t{row} * image.width;
        const std::uint8_t* rgb = image.pixels.data() + rowStart * 3;
        const bool anyWide = wide != image.wide.end() && wide->pixel < rowStart + image.width;
        if (anyWide) {
            samples.resize(std::size_t{image.width} * 3);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<std::uint16_t>(rgb[i] * 257);
            }
            for (; wide != image.wide.end() && wide->pixel < rowStart + image.width; ++wide) {
                std::copy(wide->rgb.begin(), wide->rgb.end(), samples.data() + (wide->pixel - rowStart) * 3);
            }
        }
        if (!judgeRow(judge, PictureRow{row, 0, 1, image.width, rgb, anyWide ? samples.data() : nullptr})) {
            break;
        }
    }
    return verdictOf(judge);
}

StreamVerdict judgeStream(ByteStream& stream, const PictureReader& read, const CheckOptions& options) {
    Judge judge;
    judge.options = options;
    StreamVerdict result;
    result.read = read(stream, judgeSink(judge));
    if (result.read.read || result.read.stopped) {
        result.verdict = verdictOf(judge);
    }
    return result;
}

} // namespace huespiral
