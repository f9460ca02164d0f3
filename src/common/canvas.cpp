#include "common/canvas.h"

#include "common/assert.h"

namespace huespiral {

Canvas makeCanvas(ImageSize size) {
    Canvas canvas;
    canvas.size = size;
    canvas.bytes.assign(std::size_t{pixelCount(size)} * 3, 0);
    Occupancy& occupancy = canvas.occupancy;
    occupancy.columnBands = (size.height + 63) / 64 + 1;
    occupancy.columns.assign(std::size_t{occupancy.columnBands} * size.width, 0);
    occupancy.tileColumns = (size.width + 7) / 8 + 2;
    occupancy.tiles.assign(std::size_t{occupancy.tileColumns} * ((size.height + 7) / 8 + 2), 0);
    const auto rowBytes = static_cast<std::int32_t>(3 * size.width);
    constexpr auto reach = static_cast<std::int32_t>(WindowReach);
    for (std::int32_t bit = 0; bit < 64; ++bit) {
        occupancy.windowOffsets[static_cast<std::size_t>(bit)] =
            ((bit >> 3) - reach) * rowBytes + ((bit & 7) - reach) * 3;
    }
    return canvas;
}

void paintPixel(Canvas& canvas, std::uint32_t pixel, PackedColour colour) {
    HUESPIRAL_ASSERT(pixel < pixelCount(canvas.size));
    std::uint8_t* at = canvas.bytes.data() + std::size_t{pixel} * 3;
    at[0] = redOf(colour);
    at[1] = greenOf(colour);
    at[2] = blueOf(colour);

    Occupancy& occupancy = canvas.occupancy;
    const std::uint32_t x = pixel % canvas.size.width;
    const std::uint32_t y = pixel / canvas.size.width;
    const std::uint64_t columnBit = std::uint64_t{1} << (y & 63);
    std::uint64_t& columnWord = occupancy.columns[std::size_t{y >> 6} * canvas.size.width + x];
    const std::uint64_t tileBit = std::uint64_t{1} << (8 * (y & 7) + (x & 7));
    std::uint64_t& tileWord = occupancy.tiles[tileRowStart(occupancy, y) + (x >> 3)];
    if (colour != 0) {
        columnWord |= columnBit;
        tileWord |= tileBit;
    } else {
        columnWord &= ~columnBit;
        tileWord &= ~tileBit;
    }
}

} // namespace huespiral
