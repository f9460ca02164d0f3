// The progress line about once a second and the ten snapshots of a run.
#pragma once

#include <cstdint>
#include <string>

#include "common/types.h"
#include "run/run_io.h"

namespace huespiral {

struct ProgressState {
    float snapshotThreshold = 0.1f; // share of the pixels to pass before the next snapshot
    std::int64_t lastReportTime = 0; // clock reading of the last progress line, ns
};

// Threshold 0.1 and a fresh clock reading; called right before the first step.
void startProgress(ProgressState& progress, RunIo& io);

// Top of every placement step, position = SeedPixelCount + stepNumber: counts
// the step, prints the progress line when more than a second has passed or at
// the last position, then writes a due snapshot (without this step's pixel).
void beginStep(ProgressState& progress, RunCounters& counters, std::uint64_t position, const Canvas& canvas,
               RunIo& io);

// Writes the finished picture under the next snapshot number.
void writeFinalSnapshot(const RunCounters& counters, const Canvas& canvas, RunIo& io);

// "images/" + number, zero-padded to two digits + ".bmp".
std::string snapshotFileName(std::uint32_t number);

} // namespace huespiral
