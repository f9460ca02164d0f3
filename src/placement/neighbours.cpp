#include "placement/neighbours.h"

#include <utility>

std::array<std::uint8_t, 4> sideOrder(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    std::array<std::uint8_t, 4> order = {ColumnBefore, ColumnAfter, RowBefore, RowAfter};
    std::swap(order[1], order[first % 2]);
    std::swap(order[2], order[second % 3]);
    std::swap(order[3], order[third % 4]);
    return order;
}

NeighbourSample sampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides) {
    const auto width = static_cast<std::int32_t>(canvas.size.width);
    const auto height = static_cast<std::int32_t>(canvas.size.height);
    const auto x = static_cast<std::int32_t>(pixel % canvas.size.width);
    const auto y = static_cast<std::int32_t>(pixel / canvas.size.width);
    const std::uint8_t* bytes = canvas.bytes.data();
    NeighbourSample sample;
    std::uint32_t count = 0;

    // Adds the pixel when coloured; true once the count is complete.
    auto take = [&](std::int32_t column, std::int32_t row) {
        const std::uint8_t* at = bytes + 3 * (static_cast<std::size_t>(row) * canvas.size.width + static_cast<std::size_t>(column));
        if ((at[0] | at[1] | at[2]) != 0) {
            ++count;
            sample.redSum += static_cast<float>(at[0]);
            sample.greenSum += static_cast<float>(at[1]);
            sample.blueSum += static_cast<float>(at[2]);
        }
        return count == NeighbourCount;
    };

    for (std::int32_t l = 1;; ++l) {
        const std::uint32_t first = nextSideNumber(sides);
        const std::uint32_t second = nextSideNumber(sides);
        const std::uint32_t third = nextSideNumber(sides);
        for (const std::uint8_t side : sideOrder(first, second, third)) {
            if (count == NeighbourCount) {
                break;
            }
            if (side == ColumnBefore || side == ColumnAfter) {
                const std::int32_t column = side == ColumnBefore ? x - l : x + l;
                if (column < 0 || column >= width) {
                    continue;
                }
                for (std::int32_t row = y - l; row <= y + l; ++row) {
                    if (row >= 0 && row < height && take(column, row)) {
                        break;
                    }
                }
            } else {
                const std::int32_t row = side == RowBefore ? y - l : y + l;
                if (row < 0 || row >= height) {
                    continue;
                }
                for (std::int32_t column = x - l + 1; column <= x + l - 1; ++column) {
                    if (column >= 0 && column < width && take(column, row)) {
                        break;
                    }
                }
            }
        }
        if (l == RingLimit) {
            return NeighbourSample{};
        }
        if (count == NeighbourCount) {
            sample.found = true;
            return sample;
        }
    }
}
