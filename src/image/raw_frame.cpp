/*
 * Sends a frame's rows from last to first, each a view into the caller's pixels.
 */
#include "image/raw_frame.h"

namespace huespiral {

bool produceRawFrame(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                     const ByteSink& sink) {
    const std::size_t row = std::size_t{width} * 3;
    // Compared before the decrement, so height 3 gives y = 2, 1, 0 and height 0 sends nothing.
    for (std::size_t y = height; y-- > 0;) {
        if (!sink(pixels.subspan(y * row, row))) {
            return false;
        }
    }
    return true;
}

} // namespace huespiral
