#include "picture/verdict.h"

#include <array>
#include <cassert>
#include <utility>

#include "colour/palette.h"
#include "common/types.h"

namespace huespiral {
namespace {

// How many pixels show a fault, and the first of them from the top, with its
// colour: the pixels may come in any order.
struct Fault {
    std::uint64_t count = 0;
    std::uint64_t firstPixel = 0;
    bool wide = false;                  // rgb holds 16-bit samples
    std::array<std::uint16_t, 3> rgb{}; // of the first pixel
};

void note(Fault& fault, std::uint64_t pixel, bool wide, std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    if (fault.count++ == 0 || pixel < fault.firstPixel) {
        fault.firstPixel = pixel;
        fault.wide = wide;
        fault.rgb = {red, green, blue};
    }
}

// The 48-bit colours of pixels with 16-bit samples between levels, in an
// open-addressed table of at most WideColourLimit colours (half full at
// most); 0 marks a free slot, and no such colour is 0, a multiple of 257.
struct WideColours {
    std::vector<std::uint64_t> slots;
    std::size_t used = 0;
};

constexpr std::size_t WideSlotsFirst = 1024;

std::size_t slotOf(std::uint64_t colour, std::size_t mask) {
    return static_cast<std::size_t>((colour * 0x9E3779B97F4A7C15u) >> 32) & mask;
}

// Whether `colour` was already in the table; false when it was added, or
// could not be (the table is full: `compared` is then false).
bool seenBefore(WideColours& table, std::uint64_t colour, bool& compared) {
    compared = true;
    if (table.slots.empty()) {
        table.slots.assign(WideSlotsFirst, 0);
    }
    std::size_t mask = table.slots.size() - 1;
    for (std::size_t at = slotOf(colour, mask);; at = (at + 1) & mask) {
        if (table.slots[at] == colour) {
            return true;
        }
        if (table.slots[at] == 0) {
            break;
        }
    }
    if (table.used == WideColourLimit) {
        compared = false;
        return false;
    }
    if (2 * (table.used + 1) > table.slots.size()) {
        std::vector<std::uint64_t> grown(table.slots.size() * 2, 0);
        mask = grown.size() - 1;
        for (const std::uint64_t held : table.slots) {
            if (held != 0) {
                std::size_t at = slotOf(held, mask);
                while (grown[at] != 0) {
                    at = (at + 1) & mask;
                }
                grown[at] = held;
            }
        }
        table.slots = std::move(grown);
    }
    std::size_t at = slotOf(colour, mask);
    while (table.slots[at] != 0) {
        at = (at + 1) & mask;
    }
    table.slots[at] = colour;
    ++table.used;
    return false;
}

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
    std::uint64_t distinct = 0;
    std::uint64_t black = 0;
    Fault repeated;
    Fault offPalette;
    WideColours wideColours;
    std::uint64_t uncompared = 0; // wide pixels whose colour the table had no room for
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

// A pixel with an 8-bit colour.
void judgeColour(Judge& judge, std::uint64_t pixel, const std::uint8_t* rgb) {
    const std::uint32_t colour = rgb[0] | (std::uint32_t{rgb[1]} << 8) | (std::uint32_t{rgb[2]} << 16);
    if (judge.paletteFits && !(judge.isLevel[rgb[0]] && judge.isLevel[rgb[1]] && judge.isLevel[rgb[2]])) {
        note(judge.offPalette, pixel, false, rgb[0], rgb[1], rgb[2]);
    }
    if (colour == 0) {
        ++judge.black;
        if (judge.options.unfinished) {
            return;
        }
    }
    std::uint64_t& word = judge.seen[colour / 64];
    const std::uint64_t bit = std::uint64_t{1} << (colour % 64);
    if ((word & bit) != 0) {
        note(judge.repeated, pixel, false, rgb[0], rgb[1], rgb[2]);
    } else {
        word |= bit;
        ++judge.distinct;
    }
}

// A pixel of 16-bit samples not all v * 257: no 8-bit colour, outside every
// palette, and it can only repeat another such pixel.
void judgeWide(Judge& judge, std::uint64_t pixel, const std::uint16_t* wide) {
    if (judge.paletteFits) {
        note(judge.offPalette, pixel, true, wide[0], wide[1], wide[2]);
    }
    const std::uint64_t colour = wide[0] | (std::uint64_t{wide[1]} << 16) | (std::uint64_t{wide[2]} << 32);
    bool compared = true;
    if (seenBefore(judge.wideColours, colour, compared)) {
        note(judge.repeated, pixel, true, wide[0], wide[1], wide[2]);
    } else if (compared) {
        ++judge.distinct;
    } else {
        ++judge.uncompared;
    }
}

void judgeRow(Judge& judge, const PictureRow& row) {
    const std::uint64_t rowStart = std::uint64_t{row.row} * judge.width + row.firstColumn;
    if (row.samples == nullptr) {
        for (std::size_t i = 0; i < row.count; ++i) {
            judgeColour(judge, rowStart + i * row.columnStep, row.rgb + i * 3);
        }
        return;
    }
    for (std::size_t i = 0; i < row.count; ++i) {
        const std::uint16_t* wide = row.samples + i * 3;
        if (wide[0] % 257 != 0 || wide[1] % 257 != 0 || wide[2] % 257 != 0) {
            judgeWide(judge, rowStart + i * row.columnStep, wide);
        } else {
            judgeColour(judge, rowStart + i * row.columnStep, row.rgb + i * 3);
        }
    }
}

// Where the fault's first pixel is, as viewers count: column from the left,
// row from the top, both from 0.
std::string describe(const Fault& fault, std::uint32_t width) {
    return "first at column " + std::to_string(fault.firstPixel % width) + ", row " +
           std::to_string(fault.firstPixel / width) + ": " + (fault.wide ? "16-bit rgb(" : "rgb(") +
           std::to_string(fault.rgb[0]) + ", " + std::to_string(fault.rgb[1]) + ", " + std::to_string(fault.rgb[2]) +
           ")";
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
    verdict.uncomparedPixels = judge.uncompared;
    verdict.paintedPixels = judge.options.unfinished ? judge.count - judge.black : judge.count;

    std::vector<std::string> faults;
    if (judge.count == 0) {
        faults.push_back("the picture has no pixels");
    } else if (!judge.paletteFits) {
        faults.push_back(pixels(judge.count) + ", more than the " + std::to_string(LargestPalette) +
                         " colours of the largest palette");
    }
    const Fault& repeated = judge.repeated;
    if (repeated.count > 0) {
        faults.push_back(pixels(repeated.count) + (repeated.count == 1 ? " repeats" : " repeat") +
                         " a colour used before (" + describe(repeated, judge.width) + ")");
    }
    const Fault& offPalette = judge.offPalette;
    if (offPalette.count > 0) {
        faults.push_back(pixels(offPalette.count) + " outside the " + std::to_string(judge.channelSize) +
                         "-level palette (" + paletteTerms(judge.channelSize, judge.count) + "; " +
                         describe(offPalette, judge.width) + ")");
    }
    if (judge.uncompared > 0) {
        faults.push_back(pixels(judge.uncompared) +
                         " of 16-bit colours between levels not compared with one another, " + "beyond the first " +
                         std::to_string(WideColourLimit) + " such colours");
    }
    verdict.passes = faults.empty();
    for (std::size_t i = 0; i < faults.size(); ++i) {
        verdict.failure += (i == 0 ? "" : "; ") + faults[i];
    }
    return verdict;
}

PictureSink judgeSink(Judge& judge) {
    return {[&judge](std::uint32_t width, std::uint32_t height) { startJudging(judge, width, height); },
            [&judge](const PictureRow& row) { judgeRow(judge, row); }};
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
        judgeRow(judge, PictureRow{row, 0, 1, image.width, rgb, anyWide ? samples.data() : nullptr});
    }
    return verdictOf(judge);
}

StreamVerdict judgeStream(ByteStream& stream, const PictureReader& read, const CheckOptions& options) {
    Judge judge;
    judge.options = options;
    StreamVerdict result;
    result.read = read(stream, judgeSink(judge));
    if (result.read.read) {
        result.verdict = verdictOf(judge);
    }
    return result;
}

} // namespace huespiral
