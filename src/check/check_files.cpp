#include "check/check_files.h"

#include <functional>
#include <new>
#include <utility>

#include "origin/picture_origin.h"

namespace huespiral {
namespace {

// What the program says of one file: its verdict, or why it was not judged.
struct FileVerdict {
    bool judged = true;  // false: the file cannot be read or is malformed
    std::string lines;   // judged: on standard output, each ending in "\n"
    bool passes = false; // judged
    std::string error;   // not judged: why
};

FileVerdict notJudged(std::string error) { return {false, {}, false, std::move(error)}; }

// Each file judged in turn, named as messages name it, and its verdict
// printed before the next file is opened; the exit status of them all.
int judgeFiles(const std::vector<std::string>& paths, std::ostream& out, std::ostream& errors,
               const std::function<FileVerdict(const std::string& path, const std::string& name)>& judge) {
    bool anyFailed = false;
    bool anyUnreadable = false;
    for (const std::string& path : paths) {
        const std::string name = pictureName(path);
        const FileVerdict verdict = judge(path, name);
        if (!verdict.judged) {
            errors << "huespiral-check: " << name << ": " << verdict.error << std::endl;
            anyUnreadable = true;
            continue;
        }
        out << verdict.lines << std::flush;
        anyFailed = anyFailed || !verdict.passes;
    }
    return anyUnreadable ? 2 : anyFailed ? 1 : 0;
}

FileVerdict checkVerdict(const std::string& name, const StreamVerdict& checked, const CheckOptions& options) {
    const PictureReadResult& picture = checked.read;
    const std::string named = name + ": " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
    if (picture.tooManyPixels) {
        // A valid picture, which cannot pass: a verdict, not an error.
        return {true, named + ": FAILS: " + picture.error + "\n", false, {}};
    }
    if (!picture.read && !picture.stopped) {
        return notJudged(picture.error);
    }
    const PictureVerdict& verdict = checked.verdict;
    std::string line = named + ", ";
    if (options.unfinished) {
        line += std::to_string(verdict.paintedPixels) +
                (verdict.paintedPixels == 1 ? " painted pixel, " : " painted pixels, ");
    }
    line += std::to_string(verdict.distinctColours) +
            (verdict.distinctColours == 1 ? " distinct colour: " : " distinct colours: ");
    line += verdict.passes ? options.unfinished ? "every painted pixel a different palette colour"
                                                : "every pixel a different palette colour"
                           : "FAILS: " + verdict.failure;
    return {true, line + "\n", verdict.passes, {}};
}

FileVerdict originOfFile(const std::string& path, const std::string& name, bool replay) {
    DecodedPictureResult picture;
    try {
        // The search looks pixels up anywhere: the picture is held, once.
        picture = readWholePicture(path);
    } catch (const std::bad_alloc&) {
        return notJudged("out of memory");
    }
    if (!picture.read && !picture.tooManyPixels) {
        return notJudged(picture.error);
    }
    const DecodedPicture& image = picture.image;
    const OriginVerdict verdict =
        originVerdict(name, {image.pixels, {image.width, image.height}, !image.wide.empty()}, replay);
    return {true, verdict.lines, verdict.passes, {}};
}

} // namespace

int checkFiles(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& errors) {
    bool standardInputRead = false;
    return judgeFiles(paths, out, errors, [&](const std::string& path, const std::string& name) {
        return checkVerdict(name, checkFile(path, options, standardInputRead), options);
    });
}

int originFiles(const std::vector<std::string>& paths, bool replay, std::ostream& out, std::ostream& errors) {
    return judgeFiles(paths, out, errors, [&](const std::string& path, const std::string& name) {
        return originOfFile(path, name, replay);
    });
}

} // namespace huespiral
