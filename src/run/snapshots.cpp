#include "run/snapshots.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "image/bmp.h"
#include "run/progress.h"

namespace huespiral {

namespace {
// The threshold accumulates in single precision, so the shares it marks
// drift slightly away from the exact multiples of the spacing.
void raiseThreshold(SnapshotSchedule& schedule) {
    schedule.snapshotThreshold = static_cast<float>(schedule.spacing + static_cast<double>(schedule.snapshotThreshold));
}
} // namespace

SnapshotSchedule scheduleOf(std::uint32_t frames) {
    const double spacing = 1.0 / frames;
    return SnapshotSchedule{static_cast<float>(spacing), spacing};
}

bool snapshotDue(SnapshotSchedule& schedule, double percent) {
    if (!(percent / 100.0 > static_cast<double>(schedule.snapshotThreshold))) {
        return false;
    }
    raiseThreshold(schedule);
    return true;
}

std::uint32_t firstStepPast(float threshold, ImageSize size) {
    auto passes = [&](std::uint32_t completedSteps) {
        // Only the comparison is asked for; the spacing is not used.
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

SnapshotSteps startSnapshotSteps(ImageSize size, std::uint32_t frames) {
    SnapshotSteps steps{scheduleOf(frames), NeverDue, frames - 1};
    if (steps.inLoopLeft > 0) {
        steps.dueStep = firstStepPast(steps.rule.snapshotThreshold, size);
    }
    return steps;
}

void passSnapshot(SnapshotSteps& steps, ImageSize size) {
    raiseThreshold(steps.rule);
    --steps.inLoopLeft;
    steps.dueStep = steps.inLoopLeft > 0 ? firstStepPast(steps.rule.snapshotThreshold, size) : NeverDue;
}

std::uint32_t framesOfRun(ImageSize size, std::uint32_t frames) {
    // The loop's steps, 0 to steps - 1, as the run takes them: a snapshot
    // at the first step at or past its due step, and the next one no
    // earlier than the step after.
    const std::uint32_t steps = pixelCount(size) - SeedPixelCount;
    SnapshotSteps schedule = startSnapshotSteps(size, frames);
    std::uint32_t written = 1; // the finished picture
    std::uint32_t step = 0;
    while (schedule.dueStep != NeverDue) {
        step = std::max(step, schedule.dueStep);
        if (step >= steps) {
            break;
        }
        passSnapshot(schedule, size);
        ++written;
        ++step;
    }
    return written;
}

std::uint32_t frameNumberDigits(std::uint32_t frames) {
    std::uint32_t digits = 2;
    for (std::uint32_t last = frames > 0 ? frames - 1 : 0; last >= 100; last /= 10) {
        ++digits;
    }
    return digits;
}

std::string pictureFileName(const PictureFiles& files, std::uint32_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < files.digits) {
        digits.insert(0, files.digits - digits.size(), '0');
    }
    return files.folder + "/" + digits + files.extension;
}

std::string snapshotFileName(std::uint32_t number) { return pictureFileName(PictureFiles{}, number); }

bool picturesWanted(const std::string& folder) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, error);
    // Any other error than "not there" leaves the folder's fate unknown: a
    // lost picture then still counts.
    return status.type() != std::filesystem::file_type::not_found;
}

bool writePicture(const Canvas& canvas, const PictureFiles& files, std::uint32_t number, std::ostream& errors,
                  Durability durability) {
    if (files.onlyWhereFolderExists && !picturesWanted(files.folder)) {
        return true;
    }
    const std::string name = pictureFileName(files, number);
    PublishOptions options;
    options.durability = durability;
    const PublishResult result = publishFile(
        name,
        [&](const ByteSink& sink) { return files.produce(canvas.bytes, canvas.size.width, canvas.size.height, sink); },
        options);
    // Standard output stays exactly the progress report; the user still
    // learns why a picture is missing or may not survive a power cut.
    if (!result.published) {
        errors << files.program << ": " << name << " not written: " << result.error << std::endl;
    } else if (!result.syncError.empty()) {
        errors << files.program << ": " << name << " written, but " << result.syncError << std::endl;
    }
    return result.published;
}

bool writeSnapshot(const Canvas& canvas, std::uint32_t number, std::ostream& errors, Durability durability) {
    return writePicture(canvas, PictureFiles{}, number, errors, durability);
}

void removeLeftoverPictures(const PictureFiles& files, std::uint32_t frames, std::int64_t nowSeconds) {
    // Every name a run can give a picture.
    std::vector<std::string> names;
    names.reserve(frames);
    for (std::uint32_t number = 0; number < frames; ++number) {
        names.push_back(pictureFileName(files, number));
    }
    removeLeftoverTemporaries(names, nowSeconds);
}

void removeLeftoverSnapshots(std::int64_t nowSeconds) {
    removeLeftoverPictures(PictureFiles{}, SnapshotCount, nowSeconds);
}

} // namespace huespiral
