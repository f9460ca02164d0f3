// A painting in the browser: the core's placement loop run in slices, so
// that the page can show the canvas between them, with the same frames as
// huespiral-paint takes of the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/types.h"
#include "placement/generation.h"
#include "run/snapshots.h"

namespace huespiral {

// The most bytes of earlier frames a painting keeps for downloading them;
// beyond it a frame is painted again when asked for, so that a large picture
// stays within the browser's memory: no frame of a 4,096 x 4,096 picture
// (48 MB) is kept.
constexpr std::size_t HeldFrameBudget = std::size_t{32} << 20; // bytes

struct Painting {
    std::uint32_t seedValue = 0;
    // As huespiral-paint's --frames. The frames taken are those of the loop,
    // framePositions, then the finished picture: fewer on a small picture.
    std::uint32_t frames = 1;
    Generation generation;
    SnapshotSteps schedule;
    std::size_t position = SeedPixelCount; // the next placement step
    // Where each frame before the last was taken: the step it preceded.
    std::vector<std::size_t> framePositions;
    // Canvas bytes of the frames before the last, by number: every one
    // while they fit the budget, else only heldFrame; empty where not held.
    bool holdsFrames = false;
    std::uint32_t heldFrame = 0xFFFF'FFFF;
    std::vector<std::vector<std::uint8_t>> heldFrames;
};

// A painting of seedValue at `size` ready for its first step, taking
// `frames` frames as huespiral-paint does. supportedSize(size), frames >= 1.
Painting startPainting(std::uint32_t seedValue, ImageSize size, std::uint32_t frames);

// The placement steps from painting.position on, at most `steps` of them,
// taking every frame due on the way. Returns true once every step is done.
bool paintSteps(Painting& painting, std::size_t steps);

// True when every step of the picture is done.
bool finished(const Painting& painting);

// Paints seedValue at `size` until frame `frame` of a run of `frames` is
// taken and stops there, holding that frame alone; or to the end when it is
// the finished picture (or beyond the frames taken).
Painting paintFrameAgain(std::uint32_t seedValue, ImageSize size, std::uint32_t frames, std::uint32_t frame);

// Canvas bytes of frame `frame`, rows as a Canvas holds them; empty when it
// is neither held nor the finished picture, frame framePositions.size().
std::span<const std::uint8_t> frameBytes(const Painting& painting, std::uint32_t frame);

// Rows firstRow to firstRow + rowCount - 1 of the picture as a viewer shows
// it (the top row first: the Canvas's rows in reverse order), as red, green,
// blue and an opaque alpha byte per pixel, into `rgba`
// (rowCount * width * 4 bytes). firstRow + rowCount <= height.
void displayRows(std::span<const std::uint8_t> canvasBytes, ImageSize size, std::uint32_t firstRow,
                 std::uint32_t rowCount, std::uint8_t* rgba);

} // namespace huespiral
