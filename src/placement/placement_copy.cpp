#include "placement/placement_copy.h"

#include "common/instruction_set.h"

namespace huespiral {

// Each copy defines its entry in its own namespace (placement/copy_functions.h).
namespace baseline {
extern const PlacementCopy Copy;
} // namespace baseline
#if HUESPIRAL_WIDE_COPY
namespace wide {
extern const PlacementCopy Copy;
} // namespace wide
#endif

namespace {
// Addresses, not the entries themselves: an address is known before any
// code runs, while a copy of an entry from another unit would wait for that
// unit's initialisation.
const PlacementCopy* const Copies[] = {
    &baseline::Copy,
#if HUESPIRAL_WIDE_COPY
    &wide::Copy,
#endif
};
} // namespace

std::span<const PlacementCopy* const> placementCopies() { return Copies; }

bool copyRuns(const PlacementCopy& copy) { return !copy.wideInstructions || wideInstructionsRun(); }

const PlacementCopy& fastestPlacementCopy() {
    static const PlacementCopy& fastest = []() -> const PlacementCopy& {
        const PlacementCopy* chosen = Copies[0];
        for (const PlacementCopy* copy : Copies) {
            if (copyRuns(*copy)) {
                chosen = copy;
            }
        }
        return *chosen;
    }();
    return fastest;
}

} // namespace huespiral
