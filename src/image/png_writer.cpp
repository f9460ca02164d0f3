#include "image/png_writer.h"

#include <memory>

#include <spng.h>

namespace huespiral {
namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// libspng's stream callback: each block it writes goes to the sink.
int writeToSink(spng_ctx*, void* user, void* data, std::size_t length) {
    const ByteSink& sink = *static_cast<const ByteSink*>(user);
    return sink(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length)) ? 0 : SPNG_IO_ERROR;
}

} // namespace

bool producePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, const ByteSink& sink) {
    const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        return false;
    }
    spng_ctx* png = context.get();
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    // Rows go one at a time straight from the canvas, so the file's bytes
    // follow a row of memory, not the whole picture's.
    if (spng_set_png_stream(png, writeToSink, const_cast<ByteSink*>(&sink)) != 0 || spng_set_ihdr(png, &header) != 0 ||
        spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, PngCompressionLevel) != 0 ||
        spng_set_option(png, SPNG_IMG_COMPRESSION_STRATEGY, PngCompressionStrategy) != 0 ||
        spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE) != 0 ||
        spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
        return false;
    }
    const std::size_t row = std::size_t{width} * 3;
    for (std::size_t y = height; y-- > 0;) {
        const int result = spng_encode_row(png, pixels.data() + y * row, row);
        // The last row ends the image: libspng then writes the file's end.
        if (result != 0 && !(y == 0 && result == SPNG_EOI)) {
            return false;
        }
    }
    return true;
}

} // namespace huespiral
