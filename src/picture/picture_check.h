// The checks of huespiral-check: a picture read as BMP or PNG, told apart by
// its signature, from memory, a path or standard input, and judged a row at a
// time as the rows come (picture/verdict.h). PNG pictures are read through
// libspng: a user of these links huespiral_picture_png.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/bmp_reader.h"
#include "picture/byte_stream.h"
#include "picture/decoded_picture.h"
#include "picture/verdict.h"

namespace huespiral {

// The picture name that stands for standard input.
constexpr const char* StandardInputName = "-";

// How messages name the picture at `path`: the path, or "(standard input)".
std::string pictureName(const std::string& path);

// The formats the readers read, for messages in any program's name: it names
// no program.
extern const char* const ReadableFormats;

// Reads a BMP or PNG from `stream`, told apart by their signatures, giving
// its pixels to `sink` as they are read; other pictures are refused at their
// first bytes with a message naming their format, and a picture of more than
// DecodedPixelLimit pixels as tooManyPixels, without its pixels.
PictureReadResult readPicture(ByteStream& stream, const PictureSink& sink);

// The same for a whole file held in memory, the picture held whole.
DecodedPictureResult decodePicture(std::span<const std::uint8_t> file);

// The whole picture at `path` (StandardInputName: standard input), held, for
// callers that look pixels up anywhere: 3 bytes a pixel, and image.wide for
// 16-bit samples between levels. A path that reads as a stream (a FIFO,
// /dev/stdin) is read as one; a directory is refused; std::bad_alloc when the picture does not
// fit in memory.
DecodedPictureResult readWholePicture(const std::string& path);

// judgeStream of the BMP or PNG that readPicture finds in `stream`.
StreamVerdict checkStream(ByteStream& stream, const CheckOptions& options = {});

// checkStream for the file at `path` (StandardInputName: standard input,
// read once: standardInputRead is set when it is, and a later one finds its
// end), opened as readWholePicture opens it. A file that cannot be opened,
// or whose check runs out of memory, is not read, with the error saying why.
StreamVerdict checkFile(const std::string& path, const CheckOptions& options, bool& standardInputRead);

} // namespace huespiral
