#include "colour/colour_list.h"

#include <cmath>
#include <cstddef>
#include <numbers>

#include "common/arctangent.h"
#include "common/proven_rounding.h"

namespace huespiral {

double hueOf(double red, double green, double blue) {
    return std::atan2(std::numbers::sqrt3 * (green - blue), 2.0 * red - green - blue);
}

float hueKey(double y, double x) {
    // A zero y goes to the library, as the estimate's sign of a zero angle
    // may differ from it (and x = y = 0 gives NaN).
    auto library = [&] { return static_cast<float>(std::atan2(y, x)); };
    if (y == 0.0) {
        return library();
    }
    const double estimate = approximateAtan2(y, x);
    const double margin = std::fabs(estimate) * Atan2RelativeMargin;
    return roundProven([&](double side) { return static_cast<float>(estimate + side * margin); }, library);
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

float colourHueKey(PackedColour colour) {
    // The arguments as hueOf forms them: whole numbers, exact in double.
    const std::int32_t red = redOf(colour);
    const std::int32_t green = greenOf(colour);
    const std::int32_t blue = blueOf(colour);
    return hueKey(std::numbers::sqrt3 * static_cast<double>(green - blue), static_cast<double>(2 * red - green - blue));
}

} // namespace huespiral
