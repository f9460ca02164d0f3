// A dropped picture's seed, found and worded as huespiral-check --origin
// finds and words it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/types.h"

namespace huespiral {

struct DroppedPicture {
    std::optional<std::uint32_t> seedValue; // none: no seed painted it, or it could not be read
    ImageSize size{0, 0};
    std::string line; // huespiral-check --origin's line for it, naming the picture `name`, no line break
};

// The verdict on a picture of `size` whose pixels are red, green, blue bytes
// in reading order, the top row first. pixels.size() == width * height * 3.
DroppedPicture judgeDroppedPixels(const std::string& name, std::span<const std::uint8_t> pixels, ImageSize size);

// The verdict on a whole BMP file; one the reader refuses gets the
// checker's error line for it.
DroppedPicture judgeDroppedBmp(const std::string& name, std::span<const std::uint8_t> file);

} // namespace huespiral
