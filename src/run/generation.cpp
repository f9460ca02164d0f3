#include "run/generation.h"

#include <ostream>
#include <utility>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "colour/pixel_order.h"
#include "colour/sort_by_key.h"
#include "placement/seeds.h"

namespace huespiral {

bool supportedSize(ImageSize size) {
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    return pixels > SeedPixelCount && pixels <= LargestPalette;
}

Generation prepareGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides,
                             const PhaseHook& beforePhase) {
    Generation generation;
    generation.size = size;
    seed(generation.engine, seedValue);
    generation.sides = std::move(sides);
    generation.channelSize = computeChannelSize(pixelCount(size));
    generation.canvas = makeCanvas(size);
    auto announce = [&](Phase phase) {
        if (beforePhase) {
            beforePhase(phase, generation);
        }
    };

    announce(Phase::BuildLists);
    const std::vector<std::uint32_t> levels = channelLevels(generation.channelSize);
    generation.colourList.values.reserve(std::size_t{levels.size()} * levels.size() * levels.size());
    buildColourList(levels, generation.colourList);
    buildPixelOrder(generation.pixelOrder, size, generation.engine);

    announce(Phase::PlaceSeeds);
    placeSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);

    announce(Phase::SortLists);
    // Once sorted, each list is read by value only, and its keys are
    // released before the next list's are made: at most one list has keys
    // at a time, which bounds the peak memory of large pictures.
    sortByKey(generation.pixelOrder, SeedPixelCount);
    generation.pixelOrder.keys = KeyList{};
    keyByHue(generation.colourList);
    sortByKey(generation.colourList, SeedPixelCount);
    generation.colourList.keys = KeyList{};
    generation.occupancy = makeOccupancy(generation.canvas);
    return generation;
}

PlacedPixel placeStep(Generation& generation, std::size_t position) {
    const std::uint32_t pixel = generation.pixelOrder.values[position];
    if (position + 1 < generation.pixelOrder.size()) {
        prefetchNeighbourhood(generation.canvas, generation.occupancy, generation.pixelOrder.values[position + 1]);
    }
    const NeighbourSample sample = sampleNeighbours(generation.canvas, generation.occupancy, pixel, generation.sides);
    // The remaining colours start where the painted ones end: colourFront
    // equals the position.
    const ColourChoice choice = chooseColour(sample, generation.colourList, position, generation.engine);
    paintPixel(generation.canvas, pixel, choice.colour);
    markPainted(generation.occupancy, pixel, choice.colour);
    return {pixel, choice.colour, choice.kind};
}

void countChoice(RunCounters& counters, ChoiceKind kind) {
    counters.randomChoices += kind == ChoiceKind::Random ? 1u : 0u;
    counters.acceptedChoices += kind == ChoiceKind::Accepted ? 1u : 0u;
}

void beginStep(RunState& run, std::size_t position, const Canvas& canvas, RunIo& io) {
    const double percent = progressPercent(run.counters.stepNumber, canvas.size);
    ++run.counters.stepNumber;
    const bool snapshot = snapshotDue(run.schedule, percent);
    const std::uint32_t number = snapshot ? run.counters.snapshotsWritten++ : 0;
    const bool lastPosition = position + 1 == pixelCount(canvas.size);
    if (progressLineDue(run.progress, io.readClock(), lastPosition)) {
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
    const std::uint32_t pixels = pixelCount(size);
    auto announce = [&](Phase phase, const Generation& prepared) {
        switch (phase) {
        case Phase::BuildLists:
            // The header, once the engine is seeded and the canvas made.
            io.console << "Image size: " << size.width << " " << size.height << std::endl;
            io.console << "Color channel size: " << prepared.channelSize << std::endl;
            io.console << extraColourCount(prepared.channelSize, pixels) << " extra colors" << std::endl << std::endl;
            io.console << "Generating colors and coordinates" << std::endl;
            break;
        case Phase::PlaceSeeds: io.console << "Creating some random pixels" << std::endl; break;
        case Phase::SortLists: io.console << "Sorting colors and coordinates" << std::endl; break;
        }
    };
    Generation generation = prepareGeneration(size, seedValue, std::move(sides), announce);
    io.console << "Creating image" << std::endl << std::endl;

    RunState run;
    startProgress(run.progress, io.readClock());
    for (std::size_t position = SeedPixelCount; position < pixels; ++position) {
        beginStep(run, position, generation.canvas, io);
        countChoice(run.counters, placeStep(generation, position).kind);
    }
    if (!writeSnapshot(generation.canvas, run.counters.snapshotsWritten, io.errors)) {
        run.pictureLost = true;
    }
    printTimeTaken(io.console, startTime, io.readClock());
    // A script that publishes images/09.bmp after a run must not take an
    // earlier run's picture for this one's.
    return run.pictureLost && picturesWanted() ? 1 : 0;
}

} // namespace huespiral
