// The snapshots of a run: when one is due, what it is called, and writing it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "common/canvas.h"
#include "common/types.h"
#include "image/publish.h"

namespace huespiral {

struct SnapshotSchedule {
    float snapshotThreshold = 0.1f; // share of the pixels to pass before the next snapshot
};

// True when a snapshot is due at `percent` (progressPercent of the completed
// steps): percent / 100 strictly above the threshold, which then rises by a
// tenth in single precision.
bool snapshotDue(SnapshotSchedule& schedule, double percent);

constexpr std::uint32_t NeverDue = 0xFFFF'FFFF; // a step number no picture reaches

// The fewest completed steps at which snapshotDue holds for `threshold` on
// `size`, or NeverDue when no number up to the picture's pixel count
// reaches it. The percent never falls as steps complete, so the rule holds
// from that step on.
std::uint32_t firstStepPast(float threshold, ImageSize size);

// The same schedule in step numbers, so that the loop compares two whole
// numbers per step and divides only once per snapshot.
struct SnapshotSteps {
    SnapshotSchedule rule;            // the threshold of the next snapshot
    std::uint32_t dueStep = NeverDue; // firstStepPast(rule.snapshotThreshold, size)
};

// The schedule of a run on `size` before its first step.
SnapshotSteps startSnapshotSteps(ImageSize size);

// Moves the schedule past its due snapshot: the rule's threshold rises as
// snapshotDue raises it, and dueStep follows.
void passSnapshot(SnapshotSteps& steps, ImageSize size);

// snapshotDue(steps.rule, progressPercent(completedSteps, size)), to the
// bit. completedSteps < pixelCount(size).
inline bool snapshotDueAt(SnapshotSteps& steps, std::uint32_t completedSteps, ImageSize size) {
    if (completedSteps < steps.dueStep) {
        return false;
    }
    passSnapshot(steps, size);
    return true;
}

// "images/" + number, zero-padded to two digits + ".bmp".
std::string snapshotFileName(std::uint32_t number);

// True when something of any kind is named "images" in the working folder:
// the run was asked for pictures, so losing one is a failure. With nothing
// of that name the run paints without pictures.
bool picturesWanted();

// Writes the canvas as snapshot `number`; Durability::Synced for the
// finished picture. True when written, or when no pictures are wanted
// (picturesWanted), which is then silent. When it cannot be written: one
// line on `errors` naming the file and the reason, and false. Written but
// its folder not synced: one line saying so, and true.
bool writeSnapshot(const Canvas& canvas, std::uint32_t number, std::ostream& errors,
                   Durability durability = Durability::Cached);

// Removes what runs killed earlier (SIGKILL, the out-of-memory killer) left
// in images/ beside the snapshot names (removeLeftoverTemporaries), at
// `nowSeconds` (seconds since 1970, as file times count); silent.
void removeLeftoverSnapshots(std::int64_t nowSeconds);

} // namespace huespiral
