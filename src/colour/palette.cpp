#include "colour/palette.h"

#include <cmath>

#include "common/assert.h"

namespace huespiral {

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
    HUESPIRAL_ASSERT(channelSize >= 2 && channelSize <= 256);
    std::vector<std::uint32_t> levels(channelSize);
    // The divisor passes through single precision, which is exact up to 256.
    const double divisor = static_cast<double>(static_cast<float>(channelSize - 1));
    for (std::uint32_t j = 0; j < channelSize; ++j) {
        levels[j] = static_cast<std::uint32_t>(std::round(static_cast<double>(j) * 255.0 / divisor));
    }
    return levels;
}

std::array<bool, 256> levelTable(const std::vector<std::uint32_t>& levels) {
    std::array<bool, 256> table{};
    for (const std::uint32_t level : levels) {
        table[level] = true;
    }
    return table;
}

} // namespace huespiral
