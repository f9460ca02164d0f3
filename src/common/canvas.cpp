/*
 * Sizes a picture's pixel bytes together with two bitmaps of its coloured pixels, then writes
 * pixels one at a time. Each write updates the bytes, the tile map and, where there is one, the
 * column map, so the three agree. A canvas must be made before it is painted, since painting
 * indexes buffers sized there.
 */
#include "common/canvas.h"

#include "common/assert.h"

namespace huespiral {

Canvas makeCanvas(ImageSize size) {
    Canvas canvas;
    canvas.size = size;
    canvas.bytes.assign(std::size_t{pixelCount(size)} * 3, 0);
    Occupancy& occupancy = canvas.occupancy;
    // Rounded up to whole bands plus the spare: 100 rows give 2 + 1 = 3 bands, 7 rows give none.
    occupancy.columnBands = size.height < ColumnMapRows ? 0 : (size.height + BandRows - 1) / BandRows + SpareBands;
    occupancy.columns.assign(std::size_t{occupancy.columnBands} * size.width, 0);
    occupancy.tileColumns = (size.width + TileSide - 1) / TileSide + 2 * TileMargin;
    const std::uint32_t tileRows = (size.height + TileSide - 1) / TileSide + 2 * TileMargin;
    occupancy.tiles.assign(std::size_t{occupancy.tileColumns} * tileRows, 0);
    // Signed, because offsets to rows above the centre are negative.
    const auto rowBytes = static_cast<std::int32_t>(3 * size.width);
    constexpr auto reach = static_cast<std::int32_t>(WindowReach);
    for (std::uint32_t bit = 0; bit < occupancy.windowOffsets.size(); ++bit) {
        const auto row = static_cast<std::int32_t>(bit / TileSide); // bit = tileBit(row, column)
        const auto column = static_cast<std::int32_t>(bit % TileSide);
        // Bit 27 is row 3, column 3, the centre, so its offset is 0; bit 0 gives -3 * rowBytes -
        // 9.
        occupancy.windowOffsets[bit] = (row - reach) * rowBytes + (column - reach) * 3;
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
    const std::uint64_t tileMask = std::uint64_t{1} << tileBit(withinTile(y), withinTile(x));
    std::uint64_t& tileWord = occupancy.tiles[tileRowStart(occupancy, y) + tileOf(x)];
    // Black clears the bit, so painting it empties a coloured pixel again.
    tileWord = colour != 0 ? tileWord | tileMask : tileWord & ~tileMask;
    // Without bands `columns` is empty and must not be indexed.
    if (occupancy.columnBands != 0) {
        const std::uint64_t columnBit = std::uint64_t{1} << withinBand(y);
        std::uint64_t& columnBits = occupancy.columns[columnWord(canvas.size.width, x, y)];
        columnBits = colour != 0 ? columnBits | columnBit : columnBits & ~columnBit;
    }
}

} // namespace huespiral
