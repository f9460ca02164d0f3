/*
 * Stateless helpers turning chunk bytes, colour types and short reads into values both PNG readers
 * use.
 */
#include "picture/png_chunks.h"

#include <spng.h>

namespace huespiral {

std::uint32_t getU32BigEndian(const std::uint8_t* bytes) {
    // Widened before shifting, since a first byte of 0x80 or more would overflow a signed int.
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

std::size_t channelsOf(std::uint8_t colourType) {
    switch (colourType) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1; // grey, and indexed: one index a pixel
    }
}

// Call only after a short read: an empty error alone is taken as end of input.
int shortReadCode(const ByteStream& stream) { return stream.error.empty() ? SPNG_IO_EOF : SPNG_IO_ERROR; }

} // namespace huespiral
