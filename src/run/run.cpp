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

void beginStep(RunState& run, const Canvas& canvas, RunIo& io) {
    const std::uint32_t steps = pixelCount(canvas.size) - SeedPixelCount;
    HUESPIRAL_ASSERT(run.counters.stepNumber < steps);
    const double percent = progressPercent(run.counters.stepNumber, canvas.size);
    ++run.counters.stepNumber;
    const bool snapshot = snapshotDue(run.schedule, percent);
    const std::uint32_t number = snapshot ? run.counters.snapshotsWritten++ : 0;
    if (progressLineDue(run.progress, io.readClock(), run.counters.stepNumber == steps)) {
        printProgressLine(io.console, percent, run.counters);
    }
    if (snapshot && !writeSnapshot(canvas, number, io.errors)) {
        run.pictureLost = true;
    }
}

int runGeneration(ImageSize size, RunIo& io, SideOrderSource sides) {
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

    RunState run;
    startProgress(run.progress, io.readClock());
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

} // namespace huespiral
