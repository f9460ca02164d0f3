#include "run/run.h"

#include <ostream>
#include <utility>

#include "colour/palette.h"
#include "common/assert.h"
#include "image/raw_frame.h"
#include "placement/generation.h"

namespace huespiral {

namespace {
const RunOutput HuespiralOutput;

// Frame `number` of the canvas, to every output the run has.
void writeFrame(RunState& run, const Canvas& canvas, std::uint32_t number, const RunOutput& output,
                std::ostream& errors, Durability durability) {
    if (output.writeFiles && !writePicture(canvas, output.files, number, errors, durability)) {
        run.pictureLost = true;
    }
    // A reader that has gone (a closed pipe) gets no more frames; the
    // pictures, if any, are still painted.
    if (output.rawFrames && !run.rawLost &&
        !produceRawFrame(canvas.bytes, canvas.size.width, canvas.size.height, output.rawFrames)) {
        run.rawLost = true;
    }
}
} // namespace

void countChoice(RunCounters& counters, ChoiceKind kind) {
    counters.randomChoices += kind == ChoiceKind::Random ? 1u : 0u;
    counters.acceptedChoices += kind == ChoiceKind::Accepted ? 1u : 0u;
}

RunState startRun(ImageSize size, std::int64_t now, std::uint32_t frames) {
    RunState run;
    startProgress(run.progress, now);
    run.schedule = startSnapshotSteps(size, frames);
    return run;
}

namespace {
// beginStep, inlined into the run's loop: a call every step costs more
// than the comparisons it makes.
template <class Clock>
[[gnu::always_inline]] inline void beginEachStep(RunState& run, const Canvas& canvas, BasicRunIo<Clock>& io,
                                                 const RunOutput& output) {
    const std::uint32_t steps = pixelCount(canvas.size) - SeedPixelCount;
    const std::uint32_t completed = run.counters.stepNumber;
    HUESPIRAL_ASSERT(completed < steps);
    ++run.counters.stepNumber;
    // Every step compares whole numbers; the percent is worked out only for
    // a line, about once a second.
    const bool snapshot = snapshotDueAt(run.schedule, completed, canvas.size);
    const std::uint32_t number = snapshot ? run.counters.snapshotsWritten++ : 0;
    if (progressLineDue(run.progress, io.readClock(), run.counters.stepNumber == steps)) {
        const double percent = progressPercent(completed, canvas.size);
        if (output.showProgress) {
            output.showProgress(percent);
        } else {
            printProgressLine(io.console, percent, run.counters);
        }
    }
    if (snapshot) {
        writeFrame(run, canvas, number, output, io.errors, Durability::Cached);
    }
}
} // namespace

template <class Clock>
void beginStep(RunState& run, const Canvas& canvas, BasicRunIo<Clock>& io, const RunOutput& output) {
    beginEachStep(run, canvas, io, output);
}

template <class Clock>
void beginStep(RunState& run, const Canvas& canvas, BasicRunIo<Clock>& io) {
    beginStep(run, canvas, io, HuespiralOutput);
}

template <class Clock>
int runPainting(const RunSettings& settings, BasicRunIo<Clock>& io, SideOrderSource sides) {
    const ImageSize size = settings.size;
    const RunOutput& output = settings.output;
    if (!supportedSize(size)) {
        io.errors << output.files.program << ": cannot paint a " << size.width << " x " << size.height << " picture"
                  << std::endl;
        return 2;
    }
    HUESPIRAL_ASSERT(settings.frames >= 1);
    const std::int64_t startTime = io.readClock();
    const auto seedValue = settings.seedValue ? *settings.seedValue : static_cast<std::uint32_t>(io.readClock());
    if (settings.seeded) {
        settings.seeded(seedValue);
    }
    Generation generation = startGeneration(size, seedValue, std::move(sides));
    // The header, once the engine is seeded and the canvas made.
    io.console << "Image size: " << size.width << " " << size.height << std::endl;
    io.console << "Color channel size: " << generation.channelSize << std::endl;
    io.console << extraColourCount(generation.channelSize, pixelCount(size)) << " extra colors" << std::endl
               << std::endl;
    io.console << "Generating colors and coordinates" << std::endl;
    buildLists(generation);
    io.console << "Creating some random pixels" << std::endl;
    paintSeeds(generation);
    io.console << "Sorting colors and coordinates" << std::endl;
    sortLists(generation);
    io.console << "Creating image" << std::endl << std::endl;

    RunState run = startRun(size, io.readClock(), settings.frames);
    placeSteps(
        generation, SeedPixelCount, pixelCount(size),
        [&](std::size_t) { beginEachStep(run, generation.canvas, io, output); },
        [&](const PlacedPixel& placed) { countChoice(run.counters, placed.kind); });
    // The finished picture reaches the disk before the run says it is done.
    writeFrame(run, generation.canvas, run.counters.snapshotsWritten, output, io.errors, Durability::Synced);
    printTimeTaken(io.console, startTime, io.readClock());
    // A script that publishes images/09.bmp after a run must not take an
    // earlier run's picture for this one's.
    const bool wanted = !output.files.onlyWhereFolderExists || picturesWanted(output.files.folder);
    return (run.pictureLost && wanted) || run.rawLost ? 1 : 0;
}

template <class Clock>
int runPainting(ImageSize size, BasicRunIo<Clock>& io, SideOrderSource sides) {
    const RunSettings settings{size, std::nullopt, SnapshotCount, {}, {}};
    return runPainting(settings, io, std::move(sides));
}

template void beginStep(RunState&, const Canvas&, RunIo&, const RunOutput&);
template void beginStep(RunState&, const Canvas&, SystemRunIo&, const RunOutput&);
template void beginStep(RunState&, const Canvas&, RunIo&);
template void beginStep(RunState&, const Canvas&, SystemRunIo&);
template int runPainting(const RunSettings&, RunIo&, SideOrderSource);
template int runPainting(const RunSettings&, SystemRunIo&, SideOrderSource);
template int runPainting(ImageSize, RunIo&, SideOrderSource);
template int runPainting(ImageSize, SystemRunIo&, SideOrderSource);

} // namespace huespiral
