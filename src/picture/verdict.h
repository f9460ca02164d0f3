// The verdict on a picture's pixels: whether they are all different colours
// of the palette the generator uses for a picture of that size, judged from
// a picture held whole or as a reader gives its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/byte_stream.h"
#include "picture/decoded_picture.h"

namespace huespiral {

struct CheckOptions {
    // A snapshot of a picture being painted: black pixels are not painted yet
    // and are left out; the painted ones must still all differ.
    bool unfinished = false;
};

struct PictureVerdict {
    bool passes = false;
    // Of the pixels read: every pixel unless options.unfinished, or a fault
    // found ended the check.
    std::uint64_t paintedPixels = 0;
    std::uint64_t distinctColours = 0;
    std::string failure; // what fails, empty when it passes
};

// Passes when the picture has pixels, each channel of each (painted) pixel is
// a level of channelLevels(computeChannelSize(width * height)) and no colour
// repeats; the first pixel, in reading order, that repeats a colour or lies
// outside the palette decides, and no pixel after it is looked at.
// image.pixels.size() == width * height * 3.
PictureVerdict checkPicture(const DecodedPicture& image, const CheckOptions& options = {});

struct StreamVerdict {
    PictureReadResult read;
    PictureVerdict verdict; // meaningful when read.read or read.stopped
};

// Reads the picture `read` finds in `stream` and judges it as checkPicture
// does, row by row: memory follows a row and the colours seen, one bit each.
// The pixels are judged in the order the file holds them, and the first
// fault ends the read (read.stopped): a repeat repeats a colour read before it.
StreamVerdict judgeStream(ByteStream& stream, const PictureReader& read, const CheckOptions& options = {});

} // namespace huespiral
