// The page's worker calls these: huespiral-paint's option checks, a painting
// run in slices with its frames as the page shows and downloads them, and
// the seed of a dropped picture. One painting at a time, held here as a
// program's main holds its run, since the worker's calls come one by one.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "common/types.h"
#include "image/bmp.h"
#include "paint/paint_options.h"
#include "web/origin_verdict.h"
#include "web/painting.h"

namespace {

struct Session {
    huespiral::Painting painting;
    std::string text;                  // the last text handed out
    std::vector<std::uint8_t> file;    // the last file handed out
    huespiral::DroppedPicture verdict; // the last picture's
};

Session& session() {
    static Session held;
    return held;
}

const char* handOut(std::string text) {
    session().text = std::move(text);
    return session().text.c_str();
}

} // namespace

extern "C" {

// "" when huespiral-paint accepts --seed SEED --size SIZE --frames FRAMES
// (an empty text: that option not given), else its message, as it prints it.
EMSCRIPTEN_KEEPALIVE const char* hs_check(const char* seed, const char* size, const char* frames) {
    std::vector<std::string> arguments;
    for (const auto& [name, value] : {std::pair{"--seed", seed}, {"--size", size}, {"--frames", frames}}) {
        if (value[0] != '\0') {
            arguments.push_back(std::string(name) + "=" + value);
        }
    }
    const huespiral::PaintCommand command = huespiral::parsePaintCommand(arguments);
    return handOut(command.action == huespiral::PaintAction::Refuse ? "huespiral-paint: " + command.problem : "");
}

// Starts painting seedValue at width x height with `frames` frames, as
// checked by hs_check.
EMSCRIPTEN_KEEPALIVE void hs_start(std::uint32_t seedValue, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t frames) {
    session().painting = {};
    session().painting = huespiral::startPainting(seedValue, {width, height}, frames);
}

// Paints up to `steps` more steps; 1 once the picture is finished.
EMSCRIPTEN_KEEPALIVE int hs_paint(std::uint32_t steps) {
    return huespiral::paintSteps(session().painting, steps) ? 1 : 0;
}

// The pixels painted so far, seeds included.
EMSCRIPTEN_KEEPALIVE std::uint32_t hs_painted() { return static_cast<std::uint32_t>(session().painting.position); }

// Makes frame `frame` available again by painting up to it, where
// hs_view and hs_bmp cannot give it: a frame not held, or the last frame
// after another was painted again.
EMSCRIPTEN_KEEPALIVE void hs_paint_frame(std::uint32_t seedValue, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t frames, std::uint32_t frame) {
    session().painting = {};
    session().painting = huespiral::paintFrameAgain(seedValue, {width, height}, frames, frame);
}

// The frames the run takes, the finished picture included, once it is
// finished.
EMSCRIPTEN_KEEPALIVE std::uint32_t hs_frames_taken() {
    return static_cast<std::uint32_t>(session().painting.framePositions.size()) + 1;
}

// Rows firstRow to firstRow + rowCount - 1, top row first, as RGBA into
// `rgba`: of the canvas as it is for frame -1, else of frame `frame`
// (numbered as huespiral-paint numbers its files).
// 0 when that frame is not available.
EMSCRIPTEN_KEEPALIVE int hs_view(std::int32_t frame, std::uint32_t firstRow, std::uint32_t rowCount,
                                 std::uint8_t* rgba) {
    const huespiral::Painting& painting = session().painting;
    const std::span<const std::uint8_t> bytes =
        frame < 0 ? std::span<const std::uint8_t>(painting.generation.canvas.bytes)
                  : huespiral::frameBytes(painting, static_cast<std::uint32_t>(frame));
    if (bytes.empty()) {
        return 0;
    }
    huespiral::displayRows(bytes, painting.generation.canvas.size, firstRow, rowCount, rgba);
    return 1;
}

// The BMP file of frame `frame`, byte for byte huespiral-paint's, or null
// when that frame is not available; its length is hs_file_size().
EMSCRIPTEN_KEEPALIVE const std::uint8_t* hs_bmp(std::uint32_t frame) {
    const huespiral::Painting& painting = session().painting;
    const std::span<const std::uint8_t> bytes = huespiral::frameBytes(painting, frame);
    if (bytes.empty()) {
        return nullptr;
    }
    const huespiral::ImageSize size = painting.generation.canvas.size;
    session().file = huespiral::encodeBmp(bytes, size.width, size.height);
    return session().file.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t hs_file_size() { return static_cast<std::uint32_t>(session().file.size()); }

// Lets the last file go.
EMSCRIPTEN_KEEPALIVE void hs_release_file() { session().file = {}; }

// huespiral-check --origin's line for a whole BMP file named `name`.
EMSCRIPTEN_KEEPALIVE const char* hs_origin_bmp(const std::uint8_t* file, std::uint32_t fileSize, const char* name) {
    session().verdict = huespiral::judgeDroppedBmp(name, {file, fileSize});
    return session().verdict.line.c_str();
}

// The same for a picture decoded elsewhere, as width * height RGBA pixels,
// the top row first; alpha is not looked at.
EMSCRIPTEN_KEEPALIVE const char* hs_origin_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                                const char* name) {
    const std::size_t pixels = std::size_t{width} * height;
    // More pixels than any palette has colours: judged on the size alone,
    // as the checker judges it, with no pixels given.
    if (pixels > huespiral::LargestPalette) {
        session().verdict = huespiral::judgeDroppedPixels(name, {}, {width, height});
        return session().verdict.line.c_str();
    }
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = rgba[4 * i];
        rgb[3 * i + 1] = rgba[4 * i + 1];
        rgb[3 * i + 2] = rgba[4 * i + 2];
    }
    session().verdict = huespiral::judgeDroppedPixels(name, rgb, {width, height});
    return session().verdict.line.c_str();
}

// The last verdict's seed (-1: none) and size.
EMSCRIPTEN_KEEPALIVE double hs_origin_seed() {
    const huespiral::DroppedPicture& verdict = session().verdict;
    return verdict.seedValue ? static_cast<double>(*verdict.seedValue) : -1.0;
}
EMSCRIPTEN_KEEPALIVE std::uint32_t hs_origin_width() { return session().verdict.size.width; }
EMSCRIPTEN_KEEPALIVE std::uint32_t hs_origin_height() { return session().verdict.size.height; }

} // extern "C"
