#include "run/progress.h"

#include <iomanip>
#include <ostream>

#include "image/bmp.h"

namespace huespiral {
namespace {

constexpr std::int64_t ReportInterval = 999'999'999; // ns; a line once more than this has passed

void writeSnapshot(const Canvas& canvas, std::uint32_t number, RunIo& io) {
    const std::string name = snapshotFileName(number);
    const BmpWriteResult result = writeBmp(canvas.bytes, name, canvas.size.width, canvas.size.height);
    if (!result.written) {
        // Standard output stays exactly the progress report; the user still
        // learns why a picture is missing.
        io.errors << "huespiral: " << name << " not written: " << result.error << std::endl;
    }
}

} // namespace

void startProgress(ProgressState& progress, RunIo& io) {
    progress.snapshotThreshold = 0.1f;
    progress.lastReportTime = io.readClock();
}

void beginStep(ProgressState& progress, RunCounters& counters, std::uint64_t position, const Canvas& canvas,
               RunIo& io) {
    const double percent =
        static_cast<double>(counters.stepNumber) * 100.0 / canvas.size.width / canvas.size.height;
    ++counters.stepNumber;

    // The threshold accumulates in single precision, so the tenths it marks
    // drift slightly above the exact tenths.
    const bool snapshotDue = percent / 100.0 > static_cast<double>(progress.snapshotThreshold);
    std::uint32_t snapshotNumber = 0;
    if (snapshotDue) {
        snapshotNumber = counters.snapshotsWritten++;
        progress.snapshotThreshold = static_cast<float>(0.1 + static_cast<double>(progress.snapshotThreshold));
    }

    const std::int64_t now = io.readClock();
    const bool lastPosition = position == std::uint64_t{pixelCount(canvas.size)} - 1;
    if (lastPosition || now - progress.lastReportTime > ReportInterval) {
        const double randomShare = counters.randomChoices * 100.0 / counters.stepNumber;
        const double acceptedShare =
            counters.acceptedChoices * 100.0 / static_cast<std::uint32_t>(counters.stepNumber - counters.randomChoices);
        io.console << std::fixed << std::setprecision(1) << percent << "%  " << randomShare << "% randomed  "
                   << acceptedShare << "% acceptable" << std::endl;
        progress.lastReportTime = now;
    }

    if (snapshotDue) {
        writeSnapshot(canvas, snapshotNumber, io);
    }
}

void writeFinalSnapshot(const RunCounters& counters, const Canvas& canvas, RunIo& io) {
    writeSnapshot(canvas, counters.snapshotsWritten, io);
}

std::string snapshotFileName(std::uint32_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 2) {
        digits.insert(0, 1, '0');
    }
    return "images/" + digits + ".bmp";
}

} // namespace huespiral
