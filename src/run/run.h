// The run: the phases of one generation in order with the console lines
// between them, and the placement loop with its progress lines, choice
// counts and snapshots.
#pragma once

#include "common/canvas.h"
#include "common/types.h"
#include "placement/colour_choice.h"
#include "random/side_order.h"
#include "run/progress.h"
#include "run/run_io.h"
#include "run/snapshots.h"

namespace huespiral {

// What the run keeps from step to step besides the generation.
struct RunState {
    RunCounters counters;
    ProgressState progress;
    SnapshotSteps schedule;
    bool pictureLost = false; // a due snapshot could not be written
};

// The state of a run on `size` before its first step, its progress lines
// spaced from the clock reading `now`.
RunState startRun(ImageSize size, std::int64_t now);

// Adds a step's choice to the counters that count it.
void countChoice(RunCounters& counters, ChoiceKind kind);

// The top of the next step, the one at position SeedPixelCount +
// counters.stepNumber: counts it, prints the progress line when due, then
// writes a due snapshot of the canvas as it is, without this step's pixel.
// Fewer steps begun than the canvas has pixels besides the seeds. Made for
// RunIo and SystemRunIo.
template <class Clock>
void beginStep(RunState& run, const Canvas& canvas, BasicRunIo<Clock>& io);

// The whole run on a picture of `size`: returns the exit status, 0 after a
// complete run; 1 after a complete run that lost a due picture while
// something named images exists; 2 with a message on io.errors for an
// unsupported size. Made for RunIo and SystemRunIo.
template <class Clock>
int runGeneration(ImageSize size, BasicRunIo<Clock>& io, SideOrderSource sides);

} // namespace huespiral
