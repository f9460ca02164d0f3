// The progress report: a line about once a second and at the last step, and
// the time taken at the end. Each line sets the number format it needs.
#pragma once

#include <cstdint>
#include <ostream>

#include "common/types.h"

namespace huespiral {

struct ProgressState {
    std::int64_t lastReportTime = 0; // clock reading of the last progress line, ns
};

// Starts the spacing of the lines from `now`, a clock reading in ns.
void startProgress(ProgressState& progress, std::int64_t now);

// The share of the picture's pixels that `completedSteps` steps placed, in
// percent (seeds not counted): completedSteps * 100 / width / height.
double progressPercent(std::uint32_t completedSteps, ImageSize size);

// True when a line is due at the clock reading `now`: always at the last
// position, else when more than a second has passed since the last line (a
// clock set back gives none). A due line's reading becomes the last one.
// Exact for any two readings: the difference cannot overflow. Inline: the
// loop asks every step.
inline bool progressLineDue(ProgressState& progress, std::int64_t now, bool lastPosition) {
    constexpr std::uint64_t ReportInterval = 999'999'999; // ns; a line once more than this has passed
    // A later reading's distance from an earlier one always fits in 64
    // unsigned bits, where the signed difference may overflow.
    const bool secondPassed =
        now > progress.lastReportTime &&
        static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(progress.lastReportTime) > ReportInterval;
    if (lastPosition || secondPassed) {
        progress.lastReportTime = now;
        return true;
    }
    return false;
}

// "P%  R% randomed  A% acceptable" in fixed notation with one decimal:
// `percent`, then the random share of the begun steps and the accepted share
// of those not random. counters.stepNumber >= 1 counts the step in progress.
void printProgressLine(std::ostream& console, double percent, const RunCounters& counters);

// An empty line, then "Time taken: S seconds": the elapsed time cut to whole
// hundredths of a second toward zero, printed with one decimal. Exact for
// any two readings: the difference cannot overflow.
void printTimeTaken(std::ostream& console, std::int64_t startTime, std::int64_t endTime);

} // namespace huespiral
