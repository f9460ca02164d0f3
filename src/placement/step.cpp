/*
 * Splits a placement step into a planning half and a finishing half, so that a step can be planned
 * while the one before it is unfinished. Planning searches the canvas around the step's pixel and
 * leaves its findings in a PlannedStep; finishing turns them into a colour and paints it. In
 * between, disturbs tells the loop whether the earlier step's paint made the plan stale and the
 * step must be planned again.
 */
#include "placement/step.h"

#include "common/assert.h"
#include "common/instruction_set.h"
#include "placement/neighbours.h"

namespace huespiral {
namespace {

// planStep and finishStep, made once for each copy of the code: Wide calls
// the search and the choice made for wider instructions.
template <bool Wide>
[[gnu::always_inline]] inline void planWith(const Placement& placement, std::size_t position, PlannedStep& step) {
    HUESPIRAL_ASSERT(position >= SeedPixelCount && position < placement.pixelOrder.size());
    step.pixel = placement.pixelOrder[position];
    static_assert(SearchSideNumbers <= SideOrderReach, "a search must not end its own mark");
    // Taken before the search draws its numbers, so that a repeated search can start from the same
    // ones. Any refill happens here: one during the search would move the terms and make the mark
    // useless.
    step.sidesBefore = markSideOrder(placement.sides, SearchSideNumbers);
    const NeighbourSample sample = Wide ? sampleNeighboursWide(placement.canvas, step.pixel, placement.sides)
                                        : sampleNeighbours(placement.canvas, step.pixel, placement.sides);
    step.ring = sample.ring;
    // Asked for after the search, not before: right after the probes the
    // loop asked for last, these requests would wait for them.
    if (position + 1 < placement.pixelOrder.size()) {
        const std::uint32_t next = placement.pixelOrder[position + 1];
        if (placement.prefetchNeighbourhoods) {
            prefetchNeighbourhood(placement.canvas, next);
        } else {
            prefetchWindowRows(placement.canvas, next);
        }
    }
    // Counts as if the step before were done: with 1,000 colours, position 101 gives 899, even
    // while step 100 has yet to choose.
    const auto count = static_cast<std::uint32_t>(placement.colourList.size() - position);
    if (Wide) {
        planChoiceWide(sample, placement.colourList.data() + position, count, requestLevel(placement), step.plan);
    } else {
        planChoice(sample, placement.colourList.data() + position, count, requestLevel(placement), step.plan);
    }
}

template <bool Wide>
[[gnu::always_inline]] inline PlacedPixel finishWith(const Placement& placement, std::size_t position,
                                                     const PlannedStep& step) {
    // Only this half is given the engine, so planning a step twice uses up no random draw.
    const ColourChoice choice = Wide ? finishChoiceWide(step.plan, placement.colourList, position, placement.engine)
                                     : finishChoice(step.plan, placement.colourList, position, placement.engine);
    paintPixel(placement.canvas, step.pixel, choice.colour);
    return {step.pixel, choice.colour, choice.kind};
}

} // namespace

void planStep(const Placement& placement, std::size_t position, PlannedStep& step) {
    planWith<false>(placement, position, step);
}

PlacedPixel finishStep(const Placement& placement, std::size_t position, const PlannedStep& step) {
    return finishWith<false>(placement, position, step);
}

HUESPIRAL_WIDE void planStepWide(const Placement& placement, std::size_t position, PlannedStep& step) {
    planWith<true>(placement, position, step);
}

HUESPIRAL_WIDE PlacedPixel finishStepWide(const Placement& placement, std::size_t position, const PlannedStep& step) {
    return finishWith<true>(placement, position, step);
}

// Compares column and row distances separately, the smaller subtracted from the larger because
// unsigned differences would wrap. At width 10, a step at pixel 34 with ring 2 is disturbed by 56
// (2 and 2 away), not by 57 (3 and 2).
bool disturbs(ImageSize size, std::uint32_t pixel, const PlannedStep& step) {
    const std::uint32_t x = pixel % size.width;
    const std::uint32_t y = pixel / size.width;
    const std::uint32_t px = step.pixel % size.width;
    const std::uint32_t py = step.pixel / size.width;
    const std::uint32_t dx = x > px ? x - px : px - x;
    const std::uint32_t dy = y > py ? y - py : py - y;
    return dx <= step.ring && dy <= step.ring;
}

} // namespace huespiral
