// A picture as raw 24-bit RGB, the top row first, as video tools read a
// stream of frames (ffmpeg's rawvideo rgb24).
#pragma once

#include <cstdint>
#include <span>

#include "image/publish.h"

namespace huespiral {

// Hands the width * height * 3 bytes of one frame to the sink, one row per
// block, the top row on screen first: the Canvas's rows in reverse order, as
// a viewer shows its BMP. Returns false when the sink refused a row.
// pixels.size() == width * height * 3, rows as a Canvas holds them.
bool produceRawFrame(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                     const ByteSink& sink);

} // namespace huespiral
