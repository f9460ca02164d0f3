// One whole run: phases, placement loop, console lines and snapshots.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "placement/neighbours.h"
#include "random/min_std.h"
#include "random/side_order.h"
#include "run/run_io.h"

namespace huespiral {

// All working memory of a run.
struct Generation {
    ImageSize size;
    std::uint32_t channelSize = 0;
    Canvas canvas;
    KeyedList colourList; // PackedColour, hue
    KeyedList pixelOrder; // pixel index, visiting key
    MinStdEngine engine;
    RunCounters counters;
    Occupancy occupancy; // the canvas's coloured pixels, taken at the first step
};

// True when `size` can be painted: more pixels than seeds, no more than the
// largest palette (256^3 colours) holds.
bool supportedSize(ImageSize size);

// A zeroed canvas, empty lists and the engine seeded with seedValue.
// supportedSize(size).
Generation newGeneration(ImageSize size, std::uint32_t seedValue);

// Builds the ColourList, then fills the PixelOrder.
void buildLists(Generation& generation);

// Sorts both lists from SeedPixelCount on: the colours by hue, the pixels by
// visiting key.
void sortLists(Generation& generation);

// One placement step after beginStep: samples the pixel at `position` of the
// PixelOrder, chooses its colour into colourList[position] and paints it.
// SeedPixelCount <= position < pixel count; the canvas changes only through
// placeStep once the steps have begun.
PackedColour placeStep(Generation& generation, std::size_t position, SideOrderSource& sides);

// The whole run on a picture of `size`: returns the exit status, 0 after a
// complete run; 2 with a message on io.errors for an unsupported size.
int runGeneration(ImageSize size, RunIo& io);

} // namespace huespiral
