// libFuzzer target: any bytes given to the picture reader (BMP or PNG), and
// every picture it accepts given to the palette check, as a finished picture
// and as a snapshot; the check as the rows stream in must give the same
// result from a seekable input and from one read as a pipe, and agree with
// the check of the held picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "picture/bmp_reader.h"
#include "picture/byte_stream.h"
#include "picture/picture_check.h"
#include "picture/png_reader.h"

namespace {

// The check as the rows stream in, from a seekable input or one read as a
// pipe is: the same bytes must give the same result either way.
huespiral::StreamVerdict streamedCheck(const std::uint8_t* data, std::size_t size, bool unfinished) {
    using namespace huespiral;
    StreamVerdict results[2];
    for (const bool seekable : {true, false}) {
        ByteStream stream = memoryStream(std::span<const std::uint8_t>(data, size));
        stream.seekable = seekable;
        results[seekable ? 0 : 1] = checkStream(stream, CheckOptions{unfinished});
    }
    const StreamVerdict& a = results[0];
    const StreamVerdict& b = results[1];
    if (a.read.read != b.read.read || a.read.stopped != b.read.stopped || a.read.error != b.read.error ||
        a.read.tooManyPixels != b.read.tooManyPixels || a.verdict.failure != b.verdict.failure ||
        a.verdict.distinctColours != b.verdict.distinctColours) {
        std::abort();
    }
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace huespiral;
    const StreamVerdict streamedFinished = streamedCheck(data, size, false);
    const StreamVerdict streamedSnapshot = streamedCheck(data, size, true);
    const DecodedPictureResult result = decodePicture(std::span<const std::uint8_t>(data, size));
    if (!result.read) {
        if (result.error.empty() || !result.image.pixels.empty()) {
            std::abort();
        }
        return 0;
    }
    const DecodedPicture& image = result.image;
    const std::uint64_t count = std::uint64_t{image.width} * image.height;
    if (image.pixels.size() != count * 3) {
        std::abort();
    }
    if (size >= 2 && data[0] == 'B') {
        // A BMP picture is never larger than the file that held it.
        if (count * 3 > size || !image.wide.empty()) {
            std::abort();
        }
    } else if (count > DecodedPixelLimit || count > 8 * 1032 * std::uint64_t{size}) {
        // A PNG one is at most the largest palette, and no more 1-bit
        // samples than deflate can inflate from the file.
        std::abort();
    }
    for (std::size_t i = 0; i < image.wide.size(); ++i) {
        if (image.wide[i].pixel >= count || (i > 0 && image.wide[i].pixel <= image.wide[i - 1].pixel)) {
            std::abort();
        }
    }
    for (const bool unfinished : {false, true}) {
        const PictureVerdict verdict = checkPicture(image, CheckOptions{unfinished});
        if (verdict.passes != verdict.failure.empty() || verdict.paintedPixels > count ||
            verdict.distinctColours > verdict.paintedPixels) {
            std::abort();
        }
        // A picture read whole is judged alike as it streams in; only a
        // bottom-up BMP and an interlaced PNG give their pixels in another
        // order than the held picture's, and may name another first fault.
        const StreamVerdict& streamed = unfinished ? streamedSnapshot : streamedFinished;
        const bool bmp = data[0] == 'B';
        const bool interlaced = !bmp && size > 28 && data[28] != 0;
        const bool bottomUp = bmp && size > 26 && (data[25] & 0x80) == 0;
        const bool sameOrder = !interlaced && !bottomUp;
        const bool judged = streamed.read.read || streamed.read.stopped;
        if (!judged || streamed.verdict.passes != verdict.passes ||
            (sameOrder && (streamed.verdict.failure != verdict.failure ||
                           streamed.verdict.distinctColours != verdict.distinctColours ||
                           streamed.verdict.paintedPixels != verdict.paintedPixels))) {
            std::abort();
        }
    }
    return 0;
}
