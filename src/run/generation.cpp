#include "run/generation.h"

#include <ostream>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "colour/pixel_order.h"
#include "colour/sort_by_key.h"
#include "placement/colour_choice.h"
#include "placement/neighbours.h"
#include "placement/seeds.h"
#include "run/progress.h"

namespace huespiral {

bool supportedSize(ImageSize size) {
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    return pixels > SeedPixelCount && pixels <= 256u * 256u * 256u;
}

Generation newGeneration(ImageSize size, std::uint32_t seedValue) {
    Generation generation;
    generation.size = size;
    seed(generation.engine, seedValue);
    generation.channelSize = computeChannelSize(pixelCount(size));
    generation.canvas = makeCanvas(size);
    return generation;
}

void buildLists(Generation& generation) {
    const std::vector<std::uint32_t> levels = channelLevels(generation.channelSize);
    generation.colourList.reserve(std::size_t{levels.size()} * levels.size() * levels.size());
    buildColourList(levels, generation.colourList);
    generation.pixelOrder.assign(pixelCount(generation.size), KeyedEntry{});
    buildPixelOrder(generation.pixelOrder, generation.size, generation.engine);
}

void sortLists(Generation& generation) {
    sortByKey(generation.colourList, SeedPixelCount);
    sortByKey(generation.pixelOrder, SeedPixelCount);
}

PackedColour placeStep(Generation& generation, std::size_t position, SideOrderSource& sides) {
    if (generation.occupancy.rows.empty()) {
        generation.occupancy = makeOccupancy(generation.canvas);
    }
    const std::uint32_t pixel = generation.pixelOrder[position].value;
    if (position + 1 < generation.pixelOrder.size()) {
        prefetchNeighbourhood(generation.canvas, generation.occupancy, generation.pixelOrder[position + 1].value);
    }
    const NeighbourSample sample = sampleNeighbours(generation.canvas, generation.occupancy, pixel, sides);
    // The remaining colours start where the painted ones end: colourFront
    // equals the position.
    const PackedColour colour =
        chooseColour(sample, generation.colourList, position, generation.engine, generation.counters);
    paintPixel(generation.canvas, pixel, colour);
    markPainted(generation.occupancy, pixel, colour);
    return colour;
}

int runGeneration(ImageSize size, RunIo& io) {
    if (!supportedSize(size)) {
        io.errors << "huespiral: cannot paint a " << size.width << " x " << size.height << " picture" << std::endl;
        return 2;
    }
    const std::int64_t startTime = io.readClock();
    const auto seedValue = static_cast<std::uint32_t>(io.readClock());
    Generation generation = newGeneration(size, seedValue);

    io.console << "Image size: " << size.width << " " << size.height << std::endl;
    io.console << "Color channel size: " << generation.channelSize << std::endl;
    io.console << extraColourCount(generation.channelSize, pixelCount(size)) << " extra colors" << std::endl
               << std::endl;

    io.console << "Generating colors and coordinates" << std::endl;
    buildLists(generation);
    io.console << "Creating some random pixels" << std::endl;
    placeSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);
    io.console << "Sorting colors and coordinates" << std::endl;
    sortLists(generation);
    io.console << "Creating image" << std::endl << std::endl;

    ProgressState progress;
    startProgress(progress, io);
    const std::uint32_t steps = pixelCount(size) - SeedPixelCount;
    for (std::size_t position = SeedPixelCount; generation.counters.stepNumber < steps; ++position) {
        beginStep(progress, generation.counters, position, generation.canvas, io);
        placeStep(generation, position, io.sides);
    }
    writeFinalSnapshot(generation.counters, generation.canvas, io);

    // Whole hundredths first; the console's one-digit format then rounds.
    const std::int64_t elapsed = io.readClock() - startTime;
    const double seconds = static_cast<double>(elapsed / 10'000'000) / 100.0;
    io.console << std::endl << "Time taken: " << seconds << " seconds" << std::endl;
    return 0;
}

} // namespace huespiral
