#include "common/types.h"

Canvas makeCanvas(ImageSize size) {
    return Canvas{size, std::vector<std::uint8_t>(std::size_t{pixelCount(size)} * 3, 0)};
}

void paintPixel(Canvas& canvas, std::uint32_t pixel, PackedColour colour) {
    std::uint8_t* at = canvas.bytes.data() + std::size_t{pixel} * 3;
    at[0] = redOf(colour);
    at[1] = greenOf(colour);
    at[2] = blueOf(colour);
}
