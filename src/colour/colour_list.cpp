#include "colour/colour_list.h"

#include <cmath>

std::uint32_t computeChannelSize(std::uint32_t pixels) {
    // Below 256 the cube cannot wrap in 32 bits, so the cap ends the search.
    std::uint32_t size = 2;
    while (size < 256 && size * size * size < pixels) {
        ++size;
    }
    return size;
}

std::uint32_t extraColourCount(std::uint32_t channelSize, std::uint32_t pixels) {
    return channelSize * channelSize * channelSize - pixels;
}

std::vector<std::uint32_t> channelLevels(std::uint32_t channelSize) {
    std::vector<std::uint32_t> levels(channelSize);
    // The divisor passes through single precision, which is exact up to 256.
    const double divisor = static_cast<double>(static_cast<float>(channelSize - 1));
    for (std::uint32_t j = 0; j < channelSize; ++j) {
        levels[j] = static_cast<std::uint32_t>(std::round(static_cast<double>(j) * 255.0 / divisor));
    }
    return levels;
}

double hueOf(double red, double green, double blue) {
    return std::atan2(1.7320508075688772 * (green - blue), 2.0 * red - green - blue);
}

void buildColourList(const std::vector<std::uint32_t>& levels, KeyedList& colourList) {
    for (const std::uint32_t red : levels) {
        for (const std::uint32_t green : levels) {
            for (const std::uint32_t blue : levels) {
                const double hue = hueOf(red, green, blue);
                colourList.push_back({packColour(red, green, blue), static_cast<float>(hue)});
            }
        }
    }
}
