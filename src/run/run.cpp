#include "run/run.h"

#include <ostream>
#include <utility>

#include "colour/palette.h"
#include "common/assert.h"
#include "run/generation.h"

namespace huespiral {

void countChoice(RunCounters& counters, ChoiceKind kind) {
    counters.randomChoices += kind == ChoiceKind::Random ? 1u : 0u;
    counters.acceptedChoices += kind == ChoiceKind::Accepted ? 1u : 0u;
}

RunState startRun(ImageSize size, std::int64_t now) {
    RunState run;
    startProgress(run.progress, now);
    run.schedule = startSnapshotSteps(size);
    return run;
}

template <class Clock>
void beginStep(RunState& run, const Canvas& canvas, BasicRunIo<Clock>& io) {
    const std::uint32_t steps = pixelCount(canvas.size) - SeedPixelCount;
    const std::uint32_t completed = run.counters.stepNumber;
    HUESPIRAL_ASSERT(completed < steps);
    ++run.counters.stepNumber;
    // Every step compares whole numbers; the percent is worked out only for
    // a line, about once a second.
    const bool snapshot = snapshotDueAt(run.schedule, completed, canvas.size);
    const std::uint32_t number = snapshot ? run.counters.snapshotsWritten++ : 0;
    if (progressLineDue(run.progress, io.readClock(), run.counters.stepNumber == steps)) {
        printProgressLine(io.console, progressPercent(completed, canvas.size), run.counters);
    }
    if (snapshot && !writeSnapshot(canvas, number, io.errors)) {
        run.pictureLost = true;
    }
}

template <class Clock>
int runGeneration(ImageSize size, BasicRunIo<Clock>& io, SideOrderSource sides) {
    if (!supportedSize(size)) {
        io.errors << "huespiral: cannot paint a " << size.width << " x " << size.height << " picture" << std::endl;
        return 2;
    }
    const std::int64_t startTime = io.readClock();
    const auto seedValue = static_cast<std::uint32_t>(io.readClock());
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

    RunState run = startRun(size, io.readClock());
    placeSteps(
        generation, SeedPixelCount, pixelCount(size), [&](std::size_t) { beginStep(run, generation.canvas, io); },
        [&](const PlacedPixel& placed) { countChoice(run.counters, placed.kind); });
    // The finished picture reaches the disk before the run says it is done.
    if (!writeSnapshot(generation.canvas, run.counters.snapshotsWritten, io.errors, Durability::Synced)) {
        run.pictureLost = true;
    }
    printTimeTaken(io.console, startTime, io.readClock());
    // A script that publishes images/09.bmp after a run must not take an
    // earlier run's picture for this one's.
    return run.pictureLost && picturesWanted() ? 1 : 0;
}

template void beginStep(RunState&, const Canvas&, RunIo&);
template void beginStep(RunState&, const Canvas&, SystemRunIo&);
template int runGeneration(ImageSize, RunIo&, SideOrderSource);
template int runGeneration(ImageSize, SystemRunIo&, SideOrderSource);

} // namespace huespiral
