#include "run/progress.h"

#include <iomanip>

#include "common/assert.h"

namespace huespiral {

namespace {
constexpr std::uint64_t Hundredth = 10'000'000; // ns
} // namespace

void startProgress(ProgressState& progress, std::int64_t now) { progress.lastReportTime = now; }

double progressPercent(std::uint32_t completedSteps, ImageSize size) {
    return static_cast<double>(completedSteps) * 100.0 / size.width / size.height;
}

void printProgressLine(std::ostream& console, double percent, const RunCounters& counters) {
    HUESPIRAL_ASSERT(counters.stepNumber >= 1);
    const double randomShare = counters.randomChoices * 100.0 / counters.stepNumber;
    // The difference wraps in 32 bits as the counters do; it is at least 1
    // because the step in progress is neither random nor accepted yet.
    const double acceptedShare =
        counters.acceptedChoices * 100.0 / static_cast<std::uint32_t>(counters.stepNumber - counters.randomChoices);
    console << std::fixed << std::setprecision(1) << percent << "%  " << randomShare << "% randomed  " << acceptedShare
            << "% acceptable" << std::endl;
}

void printTimeTaken(std::ostream& console, std::int64_t startTime, std::int64_t endTime) {
    // Whole hundredths first, truncated toward zero, from the distance
    // between the readings in unsigned arithmetic; the console's one-digit
    // format then rounds.
    const auto start = static_cast<std::uint64_t>(startTime);
    const auto end = static_cast<std::uint64_t>(endTime);
    const std::int64_t hundredths = endTime >= startTime ? static_cast<std::int64_t>((end - start) / Hundredth)
                                                         : -static_cast<std::int64_t>((start - end) / Hundredth);
    const double seconds = static_cast<double>(hundredths) / 100.0;
    console << std::endl << "Time taken: " << std::fixed << std::setprecision(1) << seconds << " seconds" << std::endl;
}

} // namespace huespiral
