// The placement loop, compiled once for each copy of the placement code
// (placement/copy_functions.h): each step searches around its pixel and
// plans its colour choice while the step before it still waits for its
// colours, so that the memory requests of the two steps overlap.
#include "placement/step.h"

#include "common/assert.h"
#include "common/cache_requests.h"
#include "placement/copy_functions.h"
#include "placement/generation.h"
#include "placement/neighbours.h"

namespace huespiral::HUESPIRAL_COPY {
namespace {

// The cache level every request of the steps fills.
CacheLevel requestLevel(const Generation& generation) {
    return generation.prefetchNeighbourhoods ? CacheLevel::Second : CacheLevel::First;
}

// A step searched and planned before the step ahead of it has painted.
struct PlannedStep {
    std::uint32_t pixel = 0;
    std::uint32_t ring = 0;  // the last ring its search looked at
    SideNumberBlock numbers; // its side-order numbers, from the source's place before its search
    ProbePlan plan;
};

// Searches around the pixel at `position` on the canvas as it is, from
// step.numbers, and plans its choice among the colours that will remain once
// the steps before it are done (asking the cache for its first probes). Asks
// the cache for the neighbourhood of the step `lead` steps on where
// generation.prefetchNeighbourhoods, and for its square's canvas rows
// elsewhere. The probe positions come from `residues`, which the loop keeps
// from one plan to the next. SeedPixelCount <= position < pixelOrder.size(),
// lead >= 1.
[[gnu::always_inline]] inline void planStep(const Generation& generation, std::size_t position, ProbeResidues& residues,
                                            PlannedStep& step, std::size_t lead = 1) {
    const ValueList& pixelOrder = generation.pixelOrder.values;
    HUESPIRAL_ASSERT(position >= SeedPixelCount && position < pixelOrder.size());
    step.pixel = pixelOrder[position];
    const NeighbourSample sample = searchAround(generation.canvas, step.pixel, step.numbers);
    step.ring = sample.ring;
    // Asked for after the search, not before: right after the probes the
    // loop asked for last, these requests would wait for them.
    if (position + lead < pixelOrder.size()) {
        const std::uint32_t next = pixelOrder[position + lead];
        if (generation.prefetchNeighbourhoods) {
            prefetchNeighbourhood(generation.canvas, next);
        } else {
            prefetchWindowRows(generation.canvas, next);
        }
    }
    const auto count = static_cast<std::uint32_t>(generation.colourList.size() - position);
    planProbes(sample, generation.colourList.data() + position, count, requestLevel(generation), &residues, step.plan);
}

// The step at `position`, from its plan: chooses and paints.
[[gnu::always_inline]] inline PlacedPixel finishStep(Generation& generation, std::size_t position,
                                                     const PlannedStep& step) {
    const ColourChoice choice = finishChoice(step.plan, generation.colourList, position, generation.engine);
    paintPixel(generation.canvas, step.pixel, choice.colour);
    return {step.pixel, choice.colour, choice.kind};
}

// True when painting `pixel` may change what a planned step's search found:
// it lies within the last ring the search looked at.
bool disturbs(ImageSize size, std::uint32_t pixel, const PlannedStep& step) {
    const std::uint32_t x = pixel % size.width;
    const std::uint32_t y = pixel / size.width;
    const std::uint32_t px = step.pixel % size.width;
    const std::uint32_t py = step.pixel / size.width;
    const std::uint32_t dx = x > px ? x - px : px - x;
    const std::uint32_t dy = y > py ? y - py : py - y;
    return dx <= step.ring && dy <= step.ring;
}

// placeSteps below with each step searched and planned two steps ahead of
// its choice, for canvases far larger than the caches: a step's first probes
// are asked of the cache while the two steps before it still wait for their
// colours, and its later ones once the first of the two is done, so that
// each probe has about two steps to arrive instead of one. A search made
// again where either of the two steps before it paints within its reach
// keeps every choice exact. A step's search reads the side-order numbers
// that follow those of the step before it, whose search is not final until
// the step before that has painted: where that search is made again and
// ends at another ring, the step after it is searched again from its new
// place. Each search asks the cache for the neighbourhood of the step
// NeighbourhoodLead steps after it, so that its lines have two steps to
// arrive before that step is searched, as the probes do.
void placeStepsTwoAhead(Generation& generation, std::size_t from, std::size_t to, const StepHooks& hooks) {
    constexpr std::size_t NeighbourhoodLead = 2;
    constexpr std::size_t PixelOrderLead = 128;
    const ValueList& pixelOrder = generation.pixelOrder.values;
    SideOrderSource& sides = generation.sides;
    static_assert(2 * SearchSideNumbers <= SideOrderReach, "two searches' numbers must fit one block");
    const ImageSize size = generation.canvas.size;
    const CacheLevel level = requestLevel(generation);
    ProbeResidues residues;
    PlannedStep steps[3];
    PlannedStep* current = &steps[0];
    PlannedStep* next = &steps[1];
    PlannedStep* after = &steps[2];
    current->numbers = sideNumbersAhead(sides, SearchSideNumbers);
    planStep(generation, from, residues, *current, NeighbourhoodLead);
    passSideNumbers(sides, searchSideNumbers(current->ring));
    if (from + 1 < to) {
        next->numbers = sideNumbersAhead(sides, SearchSideNumbers);
        planStep(generation, from + 1, residues, *next, NeighbourhoodLead);
    }
    for (std::size_t position = from; position < to; ++position) {
        if (hooks.before != nullptr) {
            hooks.before(hooks.context, position);
        }
        const bool ahead = position + 1 < to;
        const bool twoAhead = position + 2 < to;
        if (twoAhead) {
            // The next step's numbers from the source's place (its search's
            // block, taken again: a refill may have moved the terms), then
            // the step after it's. The block holds both searches at their
            // deepest, since the next one may yet be made again to another
            // ring and move the start of the other.
            const SideNumberBlock block = sideNumbersAhead(sides, 2 * SearchSideNumbers);
            // The pixel order is read in sequence, but with so many of the
            // steps' lines in flight the processor's own prefetch left it
            // to miss.
            if (position + PixelOrderLead < pixelOrder.size()) {
                askCache<CacheLevel::Second>(pixelOrder.data() + position + PixelOrderLead);
            }
            next->numbers = block;
            after->numbers = {block.terms + searchSideNumbers(next->ring)};
            planStep(generation, position + 2, residues, *after, NeighbourhoodLead);
        }
        const PlacedPixel placed = finishStep(generation, position, *current);
        if (ahead) {
            bool afterSearched = false;
            bool nextSearched = false;
            if (disturbs(size, placed.pixel, *next)) {
                nextSearched = true;
                const std::uint32_t ring = next->ring;
                planStep(generation, position + 1, residues, *next, NeighbourhoodLead);
                if (twoAhead && next->ring != ring) {
                    after->numbers = {next->numbers.terms + searchSideNumbers(next->ring)};
                    planStep(generation, position + 2, residues, *after, NeighbourhoodLead);
                    afterSearched = true;
                }
            }
            if (twoAhead && !afterSearched && disturbs(size, placed.pixel, *after)) {
                planStep(generation, position + 2, residues, *after, NeighbourhoodLead);
            }
            passSideNumbers(sides, searchSideNumbers(next->ring));
            if (nextSearched) {
                askLaterProbes(next->plan, generation.colourList.data() + position + 1, level);
            }
            if (twoAhead) {
                askLaterProbes(after->plan, generation.colourList.data() + position + 2, level);
            }
        }
        if (hooks.after != nullptr) {
            hooks.after(hooks.context, placed);
        }
        PlannedStep* done = current;
        current = next;
        next = after;
        after = done;
    }
}

} // namespace

// Searches and plans one step ahead, or two on canvases far larger than the
// caches (placeStepsTwoAhead). The search is made again, from the same
// side-order numbers, in the rare case that the step before paints within
// its reach: every step chooses
// exactly what it would have chosen one after the other. A step's numbers
// are handed out once its search is final, so the source is asked in one
// place for the numbers a search may read and in one for those it did. The
// next step's later probes are asked of the cache once this step is done,
// so that its misses are spread over the step instead of arriving together.
void placeSteps(Generation& generation, std::size_t from, std::size_t to, const StepHooks& hooks) {
    if (from >= to) {
        return;
    }
    if (generation.prefetchNeighbourhoods) {
        placeStepsTwoAhead(generation, from, to, hooks);
        return;
    }
    SideOrderSource& sides = generation.sides;
    static_assert(SearchSideNumbers <= SideOrderReach, "a search's numbers must fit one block");
    ProbeResidues residues;
    PlannedStep steps[2];
    steps[0].numbers = sideNumbersAhead(sides, SearchSideNumbers);
    planStep(generation, from, residues, steps[0]);
    passSideNumbers(sides, searchSideNumbers(steps[0].ring));
    for (std::size_t position = from; position < to; ++position) {
        if (hooks.before != nullptr) {
            hooks.before(hooks.context, position);
        }
        const PlannedStep& current = steps[(position - from) & 1];
        PlannedStep& next = steps[(position - from + 1) & 1];
        const bool ahead = position + 1 < to;
        if (ahead) {
            next.numbers = sideNumbersAhead(sides, SearchSideNumbers);
            planStep(generation, position + 1, residues, next);
        }
        const PlacedPixel placed = finishStep(generation, position, current);
        if (ahead) {
            if (disturbs(generation.canvas.size, placed.pixel, next)) {
                planStep(generation, position + 1, residues, next);
            }
            passSideNumbers(sides, searchSideNumbers(next.ring));
            askLaterProbes(next.plan, generation.colourList.data() + position + 1, requestLevel(generation));
        }
        if (hooks.after != nullptr) {
            hooks.after(hooks.context, placed);
        }
    }
}

#define HUESPIRAL_NAME_OF(copy) #copy
#define HUESPIRAL_NAME(copy) HUESPIRAL_NAME_OF(copy)
extern const PlacementCopy Copy = {HUESPIRAL_NAME(HUESPIRAL_COPY),
                                   HUESPIRAL_COPY_WIDE != 0,
                                   &placeSteps,
                                   &sampleNeighbours,
                                   &chooseColour,
                                   &probePositions};
#undef HUESPIRAL_NAME
#undef HUESPIRAL_NAME_OF

} // namespace huespiral::HUESPIRAL_COPY
