// What both PNG readers (libspng's rows and the wide rows read here) know of
// the format's chunks and pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/byte_stream.h"

namespace huespiral {

// The format's bound on a chunk's length.
constexpr std::uint32_t LargestChunkLength = 0x7FFFFFFF; // bytes

// The big-endian 32-bit field at `bytes` (4 bytes): a chunk's length or checksum.
std::uint32_t getU32BigEndian(const std::uint8_t* bytes);

// Samples a pixel of the colour type holds (1 for indexed); the type is one
// libspng has accepted in the header.
std::size_t channelsOf(std::uint8_t colourType);

// libspng's code for a read of `stream` that came short: the end of the
// input, or a failed read (stream.error set).
int shortReadCode(const ByteStream& stream);

} // namespace huespiral
