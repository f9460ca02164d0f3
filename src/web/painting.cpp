/*
 * Runs a painting's placement steps in slices and copies the canvas when a frame falls due.
 * startPainting sets the schedule and decides whether the earlier frames fit in memory; paintSteps
 * then advances position until finished. framePositions and heldFrames grow together, so a frame's
 * number indexes both, and the finished canvas takes the number after them.
 */
#include "web/painting.h"

#include <algorithm>

#include "random/side_order.h"

namespace huespiral {

Painting startPainting(std::uint32_t seedValue, ImageSize size, std::uint32_t frames) {
    Painting painting;
    painting.seedValue = seedValue;
    painting.frames = frames;
    painting.generation = prepareGeneration(size, seedValue, unseededRandSource());
    painting.schedule = startSnapshotSteps(size, frames);
    // The finished picture needs no copy, hence frames - 1. At 1024 x 1024 a frame is 3,145,728
    // bytes: 11 frames need 10 copies, 31,457,280 bytes, within the budget of 33,554,432; 12
    // frames need 34,603,008, over it.
    const std::size_t frameBytesTotal = std::size_t{frames - 1} * pixelCount(size) * 3;
    painting.holdsFrames = frameBytesTotal <= HeldFrameBudget;
    return painting;
}

bool paintSteps(Painting& painting, std::size_t steps) {
    Generation& generation = painting.generation;
    const ImageSize size = generation.canvas.size;
    const std::size_t to = std::min<std::size_t>(pixelCount(size), painting.position + steps);
    // The frames are due where huespiral-paint's run takes them: before the
    // step, from the count of steps completed.
    placeSteps(
        generation, painting.position, to,
        [&](std::size_t position) {
            const auto completed = static_cast<std::uint32_t>(position - SeedPixelCount);
            if (snapshotDueAt(painting.schedule, completed, size)) {
                const auto frame = static_cast<std::uint32_t>(painting.framePositions.size());
                painting.framePositions.push_back(position);
                // Added even when nothing is copied, so that later frames keep their numbers;
                // frameBytes gives an empty span for it.
                painting.heldFrames.emplace_back();
                if (painting.holdsFrames || frame == painting.heldFrame) {
                    painting.heldFrames.back().assign(generation.canvas.bytes.begin(), generation.canvas.bytes.end());
                }
            }
        },
        [](const PlacedPixel&) {});
    painting.position = to;
    return finished(painting);
}

bool finished(const Painting& painting) { return painting.position == pixelCount(painting.generation.canvas.size); }

// Frame 0 is taken once framePositions has one entry. The finished picture's number never gets an
// entry, so asking for it paints to the end.
Painting paintFrameAgain(std::uint32_t seedValue, ImageSize size, std::uint32_t frames, std::uint32_t frame) {
    Painting painting = startPainting(seedValue, size, frames);
    painting.holdsFrames = false;
    painting.heldFrame = frame;
    // Slices short enough that little is painted past the frame.
    while (!finished(painting) && painting.framePositions.size() <= frame) {
        paintSteps(painting, 4096);
    }
    return painting;
}

std::span<const std::uint8_t> frameBytes(const Painting& painting, std::uint32_t frame) {
    if (frame < painting.heldFrames.size()) {
        return painting.heldFrames[frame];
    }
    if (finished(painting) && frame == painting.framePositions.size()) {
        return painting.generation.canvas.bytes;
    }
    return {};
}

void displayRows(std::span<const std::uint8_t> canvasBytes, ImageSize size, std::uint32_t firstRow,
                 std::uint32_t rowCount, std::uint8_t* rgba) {
    for (std::uint32_t row = firstRow; row < firstRow + rowCount; ++row) {
        // With height 4, row 0 on screen is read from canvas row 3.
        const std::uint8_t* from = canvasBytes.data() + std::size_t{size.height - 1 - row} * size.width * 3;
        for (std::uint32_t column = 0; column < size.width; ++column) {
            rgba[0] = from[0];
            rgba[1] = from[1];
            rgba[2] = from[2];
            rgba[3] = 0xff;
            rgba += 4;
            from += 3;
        }
    }
}

} // namespace huespiral
