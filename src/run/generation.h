// One whole generation: its working memory, the phases that prepare it, the
// placement step, and the run that prints the console lines, counts the
// choices and writes the snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/types.h"
#include "placement/colour_choice.h"
#include "placement/neighbours.h"
#include "random/min_std.h"
#include "random/side_order.h"
#include "run/progress.h"
#include "run/run_io.h"
#include "run/snapshots.h"

namespace huespiral {

// All working memory of a generation.
struct Generation {
    ImageSize size;
    std::uint32_t channelSize = 0;
    Canvas canvas;
    KeyedList colourList; // PackedColour values; keys (hues) only within the sort
    KeyedList pixelOrder; // pixel index values; keys (visiting keys) until the sort
    MinStdEngine engine;
    SideOrderSource sides; // the side-order numbers of the neighbour search
    Occupancy occupancy;   // the canvas's coloured pixels, kept up to date by placeStep
};

// The phases that prepare a generation, in their order.
enum class Phase {
    BuildLists, // the ColourList (values only), then the PixelOrder (drawing the visiting keys)
    PlaceSeeds, // the seed pixels painted, their pixels and colours moved to the fronts
    SortLists,  // both lists sorted from SeedPixelCount on; afterwards neither keeps keys
};

// Called before each phase with the generation as the earlier phases left it.
using PhaseHook = std::function<void(Phase, const Generation&)>;

// True when `size` can be painted: more pixels than seeds, and no more than
// the largest palette (256^3 colours) holds.
bool supportedSize(ImageSize size);

// A generation ready for its first placement step: a zeroed canvas, the
// engine seeded with seedValue, both lists built, the seed pixels painted,
// both lists sorted from SeedPixelCount on (their keys then dropped) and the
// occupancy taken. The side
// order comes from `sides`. supportedSize(size).
Generation prepareGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides,
                             const PhaseHook& beforePhase = {});

// What one placement step did.
struct PlacedPixel {
    std::uint32_t pixel = 0; // index into the canvas
    PackedColour colour = 0; // painted there, and now at colourList.values[position]
    ChoiceKind kind = ChoiceKind::Random;
};

// One placement step: samples the pixel at `position` of the PixelOrder,
// chooses its colour into colourList.values[position] and paints it. The steps run
// in order, from position SeedPixelCount to the last, on a prepared
// generation; nothing else changes the canvas meanwhile.
PlacedPixel placeStep(Generation& generation, std::size_t position);

// Adds a step's choice to the counters that count it.
void countChoice(RunCounters& counters, ChoiceKind kind);

// What the run keeps from step to step besides the generation.
struct RunState {
    RunCounters counters;
    ProgressState progress;
    SnapshotSchedule schedule;
    bool pictureLost = false; // a due snapshot could not be written
};

// The top of the step at `position` (SeedPixelCount + counters.stepNumber):
// counts the step, prints the progress line when due, then writes a due
// snapshot of the canvas as it is, without this step's pixel.
void beginStep(RunState& run, std::size_t position, const Canvas& canvas, RunIo& io);

// The whole run on a picture of `size`: returns the exit status, 0 after a
// complete run; 1 after a complete run that lost a due picture while
// something named images exists; 2 with a message on io.errors for an
// unsupported size.
int runGeneration(ImageSize size, RunIo& io, SideOrderSource sides);

} // namespace huespiral
