// The run: the phases of one generation in order with the console lines
// between them, and the placement loop with its progress lines, choice
// counts and snapshots.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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
    bool rawLost = false;     // the raw frames' sink refused a frame; no more are sent
};

// Where a run's frames go and how its progress is shown; the defaults are
// huespiral's.
struct RunOutput {
    PictureFiles files;
    bool writeFiles = true; // false: no picture files at all
    // Each frame's pixels as raw 24-bit RGB, top row first (produceRawFrame);
    // empty: none.
    ByteSink rawFrames;
    // Called with progressPercent when a progress line is due; empty: the
    // line on the console.
    std::function<void(double percent)> showProgress;
};

// What a run paints and where it goes; the defaults are huespiral's.
struct RunSettings {
    ImageSize size;
    // None: the low 32 bits of the clock's second reading, as huespiral
    // seeds itself.
    std::optional<std::uint32_t> seedValue;
    std::uint32_t frames = SnapshotCount; // >= 1; the last one the finished picture
    RunOutput output;
    // Told the seed value once it is known, before anything is painted.
    std::function<void(std::uint32_t seedValue)> seeded;
};

// The state of a run of `frames` pictures on `size` before its first step,
// its progress lines spaced from the clock reading `now`.
RunState startRun(ImageSize size, std::int64_t now, std::uint32_t frames = SnapshotCount);

// Adds a step's choice to the counters that count it.
void countChoice(RunCounters& counters, ChoiceKind kind);

// The top of the next step, the one at position SeedPixelCount +
// counters.stepNumber: counts it, prints the progress line when due, then
// writes a due snapshot of the canvas as it is, without this step's pixel,
// to `output`. Fewer steps begun than the canvas has pixels besides the
// seeds. Made for RunIo and SystemRunIo.
template <class Clock>
void beginStep(RunState& run, const Canvas& canvas, BasicRunIo<Clock>& io, const RunOutput& output);

// beginStep with huespiral's output.
template <class Clock>
void beginStep(RunState& run, const Canvas& canvas, BasicRunIo<Clock>& io);

// The whole run that `settings` describes: returns the exit status, 0 after
// a complete run; 1 after a complete run that lost a due picture while
// pictures are wanted (where files.onlyWhereFolderExists, while something
// of the folder's name exists), or whose raw frames' sink refused one; 2
// with a message on io.errors for an unsupported size. Made for RunIo and
// SystemRunIo.
template <class Clock>
int runPainting(const RunSettings& settings, BasicRunIo<Clock>& io, SideOrderSource sides);

// huespiral's run on a picture of `size`.
template <class Clock>
int runPainting(ImageSize size, BasicRunIo<Clock>& io, SideOrderSource sides);

} // namespace huespiral
