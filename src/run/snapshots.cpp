#include "run/snapshots.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "image/bmp.h"
#include "run/progress.h"

namespace huespiral {

namespace {
// The threshold accumulates in single precision, so the tenths it marks
// drift slightly above the exact tenths.
void raiseThreshold(SnapshotSchedule& schedule) {
    schedule.snapshotThreshold = static_cast<float>(0.1 + static_cast<double>(schedule.snapshotThreshold));
}
} // namespace

bool snapshotDue(SnapshotSchedule& schedule, double percent) {
    if (!(percent / 100.0 > static_cast<double>(schedule.snapshotThreshold))) {
        return false;
    }
    raiseThreshold(schedule);
    return true;
}

std::uint32_t firstStepPast(float threshold, ImageSize size) {
    auto passes = [&](std::uint32_t completedSteps) {
        SnapshotSchedule probe{threshold};
        return snapshotDue(probe, progressPercent(completedSteps, size));
    };
    std::uint32_t low = 0;
    std::uint32_t high = pixelCount(size);
    if (!passes(high)) {
        return NeverDue;
    }
    // The rule fails below low (or low is 0) and holds at high.
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (passes(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high;
}

SnapshotSteps startSnapshotSteps(ImageSize size) {
    SnapshotSteps steps;
    steps.dueStep = firstStepPast(steps.rule.snapshotThreshold, size);
    return steps;
}

void passSnapshot(SnapshotSteps& steps, ImageSize size) {
    raiseThreshold(steps.rule);
    steps.dueStep = firstStepPast(steps.rule.snapshotThreshold, size);
}

std::string snapshotFileName(std::uint32_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 2) {
        digits.insert(0, 1, '0');
    }
    return "images/" + digits + ".bmp";
}

bool picturesWanted() {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status("images", error);
    // Any other error than "not there" leaves the folder's fate unknown: a
    // lost picture then still counts.
    return status.type() != std::filesystem::file_type::not_found;
}

bool writeSnapshot(const Canvas& canvas, std::uint32_t number, std::ostream& errors, Durability durability) {
    if (!picturesWanted()) {
        return true;
    }
    const std::string name = snapshotFileName(number);
    PublishOptions options;
    options.durability = durability;
    const PublishResult result = publishFile(
        name,
        [&](const ByteSink& sink) { return produceBmp(canvas.bytes, canvas.size.width, canvas.size.height, sink); },
        options);
    // Standard output stays exactly the progress report; the user still
    // learns why a picture is missing or may not survive a power cut.
    if (!result.published) {
        errors << "huespiral: " << name << " not written: " << result.error << std::endl;
    } else if (!result.syncError.empty()) {
        errors << "huespiral: " << name << " written, but " << result.syncError << std::endl;
    }
    return result.published;
}

void removeLeftoverSnapshots(std::int64_t nowSeconds) {
    // Every name a run can give a snapshot.
    std::vector<std::string> names;
    for (std::uint32_t number = 0; number < 10; ++number) {
        names.push_back(snapshotFileName(number));
    }
    removeLeftoverTemporaries(names, nowSeconds);
}

} // namespace huespiral
