// The placement loop: each step searches around its pixel and plans its
// colour choice while the step before it still waits for its colours, so
// that the memory requests of the two steps overlap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cache_requests.h"
#include "common/canvas.h"
#include "common/instruction_set.h"
#include "common/types.h"
#include "placement/colour_choice.h"
#include "random/min_std.h"
#include "random/side_order.h"

namespace huespiral {

// What the steps read and change, owned by the caller: the canvas they
// paint, the pixels in visiting order, the colours (painted ones before the
// step's position, the remaining ones from it on), the engine of the random
// choices and the source of the side-order numbers.
struct Placement {
    Canvas& canvas;
    const ValueList& pixelOrder; // pixel indices, sorted
    ValueList& colourList;       // PackedColour values, sorted by hue from the step's position on
    MinStdEngine& engine;
    SideOrderSource& sides;
    // Whether each step asks the cache for the next step's whole
    // neighbourhood, with every request into the second level (pictures
    // far larger than the caches), or only for its square's canvas rows,
    // with every request into the first.
    bool prefetchNeighbourhoods = false;
    // Whether the steps run the code made for wider instructions
    // (common/instruction_set.h); only where wideCodeRuns().
    bool wideCode = false;
};

// The cache level every request of the steps fills.
inline CacheLevel requestLevel(const Placement& placement) {
    return placement.prefetchNeighbourhoods ? CacheLevel::Second : CacheLevel::First;
}

// What one placement step did.
struct PlacedPixel {
    std::uint32_t pixel = 0; // index into the canvas
    PackedColour colour = 0; // painted there, and now at colourList[position]
    ChoiceKind kind = ChoiceKind::Random;
};

// A step searched and planned before the step ahead of it has painted.
struct PlannedStep {
    std::uint32_t pixel = 0;
    std::uint32_t ring = 0;    // the last ring its search looked at
    SideOrderMark sidesBefore; // the side-order source's place before its search
    ProbePlan plan;
};

// Searches around the pixel at `position` on the canvas as it is, and plans
// its choice among the colours that will remain once the steps before it are
// done (asking the cache for its first probes). Asks the cache for the next
// step's neighbourhood where placement.prefetchNeighbourhoods, and for its
// square's canvas rows elsewhere.
// SeedPixelCount <= position < pixelOrder.size().
void planStep(const Placement& placement, std::size_t position, PlannedStep& step);

// The step at `position`, from its plan: chooses and paints.
PlacedPixel finishStep(const Placement& placement, std::size_t position, const PlannedStep& step);

// planStep and finishStep in the code for wider instructions.
void planStepWide(const Placement& placement, std::size_t position, PlannedStep& step);
PlacedPixel finishStepWide(const Placement& placement, std::size_t position, const PlannedStep& step);

// True when painting `pixel` may change what a planned step's search found:
// it lies within the last ring the search looked at.
bool disturbs(ImageSize size, std::uint32_t pixel, const PlannedStep& step);

// The loop of placeSteps below, made once for each copy of the code.
template <bool Wide, class Before, class After>
[[gnu::always_inline]] inline void placeStepsWith(const Placement& placement, std::size_t from, std::size_t to,
                                                  Before& before, After& after) {
    if (from >= to) {
        return;
    }
    auto plan = [&](std::size_t position, PlannedStep& step) {
        if (Wide) {
            planStepWide(placement, position, step);
        } else {
            planStep(placement, position, step);
        }
    };
    PlannedStep steps[2];
    plan(from, steps[0]);
    for (std::size_t position = from; position < to; ++position) {
        before(position);
        const PlannedStep& current = steps[(position - from) & 1];
        PlannedStep& next = steps[(position - from + 1) & 1];
        const bool ahead = position + 1 < to;
        if (ahead) {
            plan(position + 1, next);
        }
        const PlacedPixel placed =
            Wide ? finishStepWide(placement, position, current) : finishStep(placement, position, current);
        if (ahead) {
            if (disturbs(placement.canvas.size, placed.pixel, next)) {
                restoreSideOrder(placement.sides, next.sidesBefore);
                plan(position + 1, next);
            }
            askLaterProbes(next.plan, placement.colourList.data() + position + 1, requestLevel(placement));
        }
        after(placed);
    }
}

template <class Before, class After>
HUESPIRAL_WIDE void placeStepsWide(const Placement& placement, std::size_t from, std::size_t to, Before& before,
                                   After& after) {
    placeStepsWith<true>(placement, from, to, before, after);
}

// The steps at positions from to to - 1 in order, calling before(position)
// ahead of each and after(placedPixel) once it is done. SeedPixelCount <=
// from <= to <= pixelOrder.size(), and nothing else paints the canvas
// meanwhile. Where placement.wideCode, in the code for wider instructions.
//
// The search is made again, from the same side-order numbers, in the rare
// case that the step before paints within its reach: every step chooses
// exactly what it would have chosen one after the other. The next step's
// later probes are asked of the cache once this step is done, so that its
// misses are spread over the step instead of arriving together.
template <class Before, class After>
void placeSteps(const Placement& placement, std::size_t from, std::size_t to, Before&& before, After&& after) {
    if (placement.wideCode) {
        placeStepsWide(placement, from, to, before, after);
    } else {
        placeStepsWith<false>(placement, from, to, before, after);
    }
}

} // namespace huespiral
