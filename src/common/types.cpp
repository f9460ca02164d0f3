/*
 * Makes a zero-filled canvas of three bytes per pixel and stores colours in it, red first, at
 * indices the caller keeps in range.
 */
#include "common/types.h"

namespace huespiral {

Canvas makeCanvas(ImageSize size) {
    Canvas canvas{size, {}};
    canvas.bytes.assign(std::size_t{pixelCount(size)} * 3, 0);
    return canvas;
}

void paintPixel(Canvas& canvas, std::uint32_t pixel, PackedColour colour) {
    std::uint8_t* at = canvas.bytes.data() + std::size_t{pixel} * 3;
    at[0] = redOf(colour);
    at[1] = greenOf(colour);
    at[2] = blueOf(colour);
}

} // namespace huespiral
