#include "colour/colour_list.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "common/arctangent.h"

namespace huespiral {

double hueOf(double red, double green, double blue) {
    return std::atan2(std::numbers::sqrt3 * (green - blue), 2.0 * red - green - blue);
}

float hueKey(double y, double x) {
    // Rounding to float is monotonic: where both ends of the margin round to
    // the same float, so does the library's angle between them. A zero y
    // goes to the library, as the estimate's sign of a zero angle may differ
    // from it (and x = y = 0 gives NaN).
    const double estimate = approximateAtan2(y, x);
    const double margin = std::fabs(estimate) * Atan2RelativeMargin;
    const auto below = static_cast<float>(estimate - margin);
    const auto above = static_cast<float>(estimate + margin);
    if (below == above && y != 0.0) {
        return below;
    }
    return static_cast<float>(std::atan2(y, x));
}

void buildColourList(const std::vector<std::uint32_t>& levels, ValueList& colourList) {
    for (const std::uint32_t red : levels) {
        for (const std::uint32_t green : levels) {
            for (const std::uint32_t blue : levels) {
                colourList.push_back(packColour(red, green, blue));
            }
        }
    }
}

void keyByHue(KeyedList& colourList) {
    // A hue depends only on G - B and 2R - G - B, which are whole numbers and
    // so reach hueOf as the same two doubles whichever colour gives them. With
    // 64 levels only 28,447 of the 262,144 colours bring a pair not seen
    // before, so each pair's arctangent is taken once and kept: rows for
    // G - B in [-255, 255], columns for 2R - G - B in [-510, 510]. That has
    // the parity of G - B, so within a row it takes every other value and
    // half as many columns hold them all.
    constexpr std::int32_t Rows = 2 * 255 + 1;
    constexpr std::int32_t Columns = 511;
    // NaN marks a pair whose hue is not known yet; no hue is NaN.
    std::vector<float> hues(static_cast<std::size_t>(Rows) * Columns, std::numeric_limits<float>::quiet_NaN());
    colourList.keys.resize(colourList.values.size());
    for (std::size_t i = 0; i < colourList.values.size(); ++i) {
        const PackedColour colour = colourList.values[i];
        const std::int32_t red = redOf(colour);
        const std::int32_t green = greenOf(colour);
        const std::int32_t blue = blueOf(colour);
        float& hue = hues[static_cast<std::size_t>(green - blue + 255) * Columns +
                          static_cast<std::size_t>((2 * red - green - blue + 510) / 2)];
        if (std::isnan(hue)) {
            // The arguments as hueOf forms them.
            hue = hueKey(std::numbers::sqrt3 * static_cast<double>(green - blue),
                         static_cast<double>(2 * red - green - blue));
        }
        colourList.keys[i] = hue;
    }
}

} // namespace huespiral
