#include "colour/colour_list.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace huespiral {

double hueOf(double red, double green, double blue) {
    return std::atan2(1.7320508075688772 * (green - blue), 2.0 * red - green - blue);
}

void buildColourList(const std::vector<std::uint32_t>& levels, KeyedList& colourList) {
    // A hue depends only on G - B and 2R - G - B, which are whole numbers and
    // so reach hueOf as the same two doubles whichever colour gives them. With
    // 64 levels only 28,447 of the 262,144 colours bring a pair not seen
    // before, so each pair's arctangent is taken once and kept: rows for the
    // values of G - B that occur, columns for 2R - G - B in [-510, 510]. That
    // has the parity of G - B, so within a row it takes every other value and
    // half as many columns hold them all.
    constexpr std::int32_t Columns = 511;
    std::array<std::int32_t, 2 * 255 + 1> rowOf;
    rowOf.fill(-1);
    std::int32_t rows = 0;
    for (const std::uint32_t green : levels) {
        for (const std::uint32_t blue : levels) {
            std::int32_t& row = rowOf[static_cast<std::size_t>(static_cast<std::int32_t>(green - blue) + 255)];
            row = row < 0 ? rows++ : row;
        }
    }
    // NaN marks a pair whose hue is not known yet; no hue is NaN.
    std::vector<float> hues(static_cast<std::size_t>(rows) * Columns, std::numeric_limits<float>::quiet_NaN());
    for (const std::uint32_t red : levels) {
        for (const std::uint32_t green : levels) {
            for (const std::uint32_t blue : levels) {
                const auto difference = static_cast<std::int32_t>(green - blue);
                const std::int32_t weighted = 2 * static_cast<std::int32_t>(red) - static_cast<std::int32_t>(green) -
                                              static_cast<std::int32_t>(blue);
                float& hue = hues[static_cast<std::size_t>(rowOf[static_cast<std::size_t>(difference + 255)]) * Columns +
                                  static_cast<std::size_t>((weighted + 510) / 2)];
                if (std::isnan(hue)) {
                    hue = static_cast<float>(hueOf(red, green, blue));
                }
                colourList.push_back({packColour(red, green, blue), hue});
            }
        }
    }
}

} // namespace huespiral
