// The snapshots of a run: when one is due, what it is called, and writing it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <span>

#include "common/canvas.h"
#include "common/types.h"
#include "image/bmp.h"
#include "image/publish.h"

namespace huespiral {

constexpr std::uint32_t SnapshotCount = 10; // pictures of a huespiral run: nine in the loop, then the finished one

// The share of the pixels between two snapshots of a run of `frames`
// pictures, and where the first falls. Ten pictures give huespiral's tenths.
struct SnapshotSchedule {
    float snapshotThreshold = 0.1f; // share of the pixels to pass before the next snapshot
    double spacing = 0.1;           // share added to the threshold at each snapshot
};

// The schedule of `frames` pictures, frames >= 1: thresholds from
// 1 / frames on, spaced by 1 / frames. The double 1.0 / 10 is the double
// 0.1, so ten frames follow huespiral's tenths to the bit.
SnapshotSchedule scheduleOf(std::uint32_t frames);

// True when a snapshot is due at `percent` (progressPercent of the completed
// steps): percent / 100 strictly above the threshold, which then rises by
// the spacing, summed in double and rounded to single precision.
bool snapshotDue(SnapshotSchedule& schedule, double percent);

constexpr std::uint32_t NeverDue = 0xFFFF'FFFF; // a step number no picture reaches

// The fewest completed steps at which snapshotDue holds for `threshold` on
// `size`, or NeverDue when no number up to the picture's pixel count
// reaches it. The percent never falls as steps complete, so the rule holds
// from that step on.
std::uint32_t firstStepPast(float threshold, ImageSize size);

// The same schedule in step numbers, so that the loop compares two whole
// numbers per step and divides only once per snapshot.
// A run of `frames` pictures takes at most frames - 1 in the loop: with
// many frames the rounded thresholds can drift below 1 before the last, and
// the finished picture is always the last frame.
struct SnapshotSteps {
    SnapshotSchedule rule;                        // the threshold of the next snapshot
    std::uint32_t dueStep = NeverDue;             // firstStepPast(rule.snapshotThreshold, size), or NeverDue
    std::uint32_t inLoopLeft = SnapshotCount - 1; // snapshots the loop may still take
};

// The schedule of a run of `frames` pictures on `size` before its first
// step; frames >= 1.
SnapshotSteps startSnapshotSteps(ImageSize size, std::uint32_t frames = SnapshotCount);

// Moves the schedule past its due snapshot: the rule's threshold rises as
// snapshotDue raises it, and dueStep follows (NeverDue once the loop's
// snapshots are taken).
void passSnapshot(SnapshotSteps& steps, ImageSize size);

// How many pictures a run of `frames` pictures on `size` writes, the
// finished one included: `frames`, or fewer where the loop's steps are too
// few for every snapshot (each step takes at most one). frames >= 1.
std::uint32_t framesOfRun(ImageSize size, std::uint32_t frames);

// snapshotDue(steps.rule, progressPercent(completedSteps, size)), to the
// bit. completedSteps < pixelCount(size).
inline bool snapshotDueAt(SnapshotSteps& steps, std::uint32_t completedSteps, ImageSize size) {
    if (completedSteps < steps.dueStep) {
        return false;
    }
    passSnapshot(steps, size);
    return true;
}

// Hands a whole picture file of the Canvas's pixels (rows as a Canvas
// holds them) to the sink, as produceBmp does; false when the sink refused.
using PictureProducer = bool (*)(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                 const ByteSink& sink);

// Where and how a run's pictures are written; the defaults are huespiral's.
struct PictureFiles {
    std::string folder = "images";
    // True: pictures only while something of any kind has the folder's name
    // (picturesWanted); false: the folder is there, every picture is wanted.
    bool onlyWhereFolderExists = true;
    std::uint32_t digits = 2; // of the zero-padded number in each name
    std::string extension = ".bmp";
    PictureProducer produce = produceBmp;
    std::string program = "huespiral"; // names the program in error lines
};

// The digits of the numbers of `frames` pictures, 0 to frames - 1: at least two.
std::uint32_t frameNumberDigits(std::uint32_t frames);

// folder + "/" + number, zero-padded to `digits`, + extension.
std::string pictureFileName(const PictureFiles& files, std::uint32_t number);

// "images/" + number, zero-padded to two digits + ".bmp".
std::string snapshotFileName(std::uint32_t number);

// True when something of any kind is named `folder` in the working folder:
// the run was asked for pictures, so losing one is a failure. With nothing
// of that name the run paints without pictures.
bool picturesWanted(const std::string& folder = "images");

// Writes the canvas as picture `number` of `files`; Durability::Synced for
// the finished picture. True when written, or when files.onlyWhereFolderExists
// and no pictures are wanted (picturesWanted), which is then silent. When it
// cannot be written: one line on `errors` naming the file and the reason, and
// false. Written but its folder not synced: one line saying so, and true.
bool writePicture(const Canvas& canvas, const PictureFiles& files, std::uint32_t number, std::ostream& errors,
                  Durability durability = Durability::Cached);

// writePicture with huespiral's files.
bool writeSnapshot(const Canvas& canvas, std::uint32_t number, std::ostream& errors,
                   Durability durability = Durability::Cached);

// Removes what runs killed earlier (SIGKILL, the out-of-memory killer) left
// beside the names of pictures 0 to frames - 1 of `files`
// (removeLeftoverTemporaries), at `nowSeconds` (seconds since 1970, as file
// times count); silent.
void removeLeftoverPictures(const PictureFiles& files, std::uint32_t frames, std::int64_t nowSeconds);

// removeLeftoverPictures for huespiral's ten snapshots in images/.
void removeLeftoverSnapshots(std::int64_t nowSeconds);

} // namespace huespiral
