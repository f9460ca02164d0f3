#include "run/snapshots.h"

#include <filesystem>
#include <system_error>

#include "image/bmp.h"

namespace huespiral {

bool snapshotDue(SnapshotSchedule& schedule, double percent) {
    // The threshold accumulates in single precision, so the tenths it marks
    // drift slightly above the exact tenths.
    if (!(percent / 100.0 > static_cast<double>(schedule.snapshotThreshold))) {
        return false;
    }
    schedule.snapshotThreshold = static_cast<float>(0.1 + static_cast<double>(schedule.snapshotThreshold));
    return true;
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

bool writeSnapshot(const Canvas& canvas, std::uint32_t number, std::ostream& errors) {
    const std::string name = snapshotFileName(number);
    const BmpWriteResult result = writeBmp(canvas.bytes, name, canvas.size.width, canvas.size.height);
    if (!result.written) {
        // Standard output stays exactly the progress report; the user still
        // learns why a picture is missing.
        errors << "huespiral: " << name << " not written: " << result.error << std::endl;
    }
    return result.written;
}

} // namespace huespiral
