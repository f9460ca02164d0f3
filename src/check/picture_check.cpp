#include "check/picture_check.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "check/png_reader.h"
#include "colour/palette.h"
#include "common/types.h"

namespace huespiral {
namespace {

std::string systemError(const char* action, int code) { return std::string(action) + ": " + std::strerror(code); }

// A file descriptor closed on every way out.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// How many pixels show a fault, and the first of them in held order.
struct Fault {
    std::uint64_t count = 0;
    std::uint64_t firstPixel = 0;
};

void note(Fault& fault, std::uint64_t pixel) {
    if (fault.count++ == 0 || pixel < fault.firstPixel) {
        fault.firstPixel = pixel;
    }
}

// Pictures from this many pixels on are searched for repeats with one bit per
// 24-bit colour (2 MiB); smaller ones sort their colours, 8 bytes a pixel.
constexpr std::uint64_t BitmapFromPixels = 262144;

std::uint32_t colourAt(const BmpImage& image, std::uint64_t pixel) {
    const std::uint8_t* rgb = image.pixels.data() + pixel * 3;
    return rgb[0] | (std::uint32_t{rgb[1]} << 8) | (std::uint32_t{rgb[2]} << 16);
}

// The pixels the check looks at: all but black ones in a snapshot, and
// all but those without an 8-bit colour, which are searched on their own.
struct Judged {
    const BmpImage& image;
    bool skipBlack = false;
    bool operator()(std::uint64_t pixel, std::size_t& nextWide) const {
        if (nextWide < image.wide.size() && image.wide[nextWide].pixel == pixel) {
            ++nextWide;
            return false;
        }
        return !(skipBlack && colourAt(image, pixel) == 0);
    }
};

// The number of distinct colours among the 8-bit pixels; `repeated` gets
// every such pixel whose colour an earlier pixel already has.
std::uint64_t countDistinctColours(const BmpImage& image, const Judged& judged, std::uint64_t count, Fault& repeated) {
    std::uint64_t distinct = 0;
    std::size_t nextWide = 0;
    if (count >= BitmapFromPixels) {
        std::vector<bool> seen(LargestPalette, false);
        for (std::uint64_t pixel = 0; pixel < count; ++pixel) {
            if (!judged(pixel, nextWide)) {
                continue;
            }
            const std::uint32_t colour = colourAt(image, pixel);
            if (seen[colour]) {
                note(repeated, pixel);
            } else {
                seen[colour] = true;
                ++distinct;
            }
        }
        return distinct;
    }
    // Colour above, pixel below: after sorting, each colour's pixels are
    // together in held order, and all but the first of them are repeats.
    std::vector<std::uint64_t> keyed;
    keyed.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t pixel = 0; pixel < count; ++pixel) {
        if (judged(pixel, nextWide)) {
            keyed.push_back((std::uint64_t{colourAt(image, pixel)} << 32) | pixel);
        }
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i > 0 && keyed[i] >> 32 == keyed[i - 1] >> 32) {
            note(repeated, keyed[i] & 0xFFFFFFFFu);
        } else {
            ++distinct;
        }
    }
    return distinct;
}

// The same for the pixels with 16-bit samples between 8-bit levels, which
// can only repeat one another.
std::uint64_t countDistinctWide(const BmpImage& image, Fault& repeated) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed; // 48-bit colour, pixel
    keyed.reserve(image.wide.size());
    for (const WidePixel& wide : image.wide) {
        const std::uint64_t colour =
            wide.rgb[0] | (std::uint64_t{wide.rgb[1]} << 16) | (std::uint64_t{wide.rgb[2]} << 32);
        keyed.emplace_back(colour, wide.pixel);
    }
    std::sort(keyed.begin(), keyed.end());
    std::uint64_t distinct = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i > 0 && keyed[i].first == keyed[i - 1].first) {
            note(repeated, keyed[i].second);
        } else {
            ++distinct;
        }
    }
    return distinct;
}

// Where the fault's first pixel is, as viewers count: column from the left,
// row from the top, both from 0.
std::string describe(const Fault& fault, const BmpImage& image) {
    const std::string where = "first at column " + std::to_string(fault.firstPixel % image.width) + ", row " +
                              std::to_string(fault.firstPixel / image.width) + ": ";
    const auto wide = std::lower_bound(image.wide.begin(), image.wide.end(), fault.firstPixel,
                                       [](const WidePixel& w, std::uint64_t pixel) { return w.pixel < pixel; });
    if (wide != image.wide.end() && wide->pixel == fault.firstPixel) {
        return where + "16-bit rgb(" + std::to_string(wide->rgb[0]) + ", " + std::to_string(wide->rgb[1]) + ", " +
               std::to_string(wide->rgb[2]) + ")";
    }
    const std::uint8_t* rgb = image.pixels.data() + fault.firstPixel * 3;
    return where + "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) +
           ")";
}

std::string pixels(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " pixel" : " pixels"); }

// Reads what `fd` holds to its end, never more than limit + 1 bytes: a
// regular file's size says at once whether it fits, but it is only a hint
// (the file may grow while it is read), and a pipe has none.
FileReadResult readBounded(int fd, const struct stat& status, std::size_t limit) {
    const bool sized = S_ISREG(status.st_mode) && status.st_size > 0;
    if (sized && static_cast<std::uint64_t>(status.st_size) > limit) {
        return {false,
                {},
                "too large: " + std::to_string(status.st_size) + " bytes, more than any picture " + "of at most " +
                    std::to_string(LargestPalette) + " pixels can need"};
    }
    FileReadResult result;
    result.bytes.resize(sized ? static_cast<std::size_t>(status.st_size) + 1
                              : std::min(limit + 1, std::size_t{1} << 16));
    std::size_t filled = 0;
    for (;;) {
        if (filled > limit) {
            return {false, {}, "too large: more than " + std::to_string(limit) + " bytes"};
        }
        if (filled == result.bytes.size()) {
            result.bytes.resize(std::min(limit + 1, filled * 2));
        }
        const ssize_t done = ::read(fd, result.bytes.data() + filled, result.bytes.size() - filled);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {false, {}, systemError("cannot read", errno)};
        }
        if (done == 0) {
            break;
        }
        filled += static_cast<std::size_t>(done);
    }
    result.bytes.resize(filled);
    result.read = true;
    return result;
}

} // namespace

FileReadResult readFileBounded(const std::string& path, std::size_t limit) {
    // Opening a FIFO for reading waits for a writer unless it is
    // non-blocking; a regular file is then read with ordinary blocking reads.
    OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) {
        return {false, {}, systemError("cannot open", errno)};
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        return {false, {}, systemError("cannot read", errno)};
    }
    if (!S_ISREG(status.st_mode)) {
        return {false, {}, S_ISDIR(status.st_mode) ? "is a directory" : "not a regular file"};
    }
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {false, {}, systemError("cannot read", errno)};
    }
    return readBounded(file.fd, status, limit);
}

FileReadResult readStandardInputBounded(std::size_t limit) {
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) {
        return {false, {}, systemError("cannot read", errno)};
    }
    if (S_ISDIR(status.st_mode)) {
        return {false, {}, "is a directory"};
    }
    return readBounded(STDIN_FILENO, status, limit);
}

const char* const ReadableFormats =
    "huespiral-check reads BMP (24- or 32-bit, uncompressed or bit fields) and PNG (8- or 16-bit)";

BmpReadResult decodePicture(std::span<const std::uint8_t> file) {
    auto startsWith = [&](std::string_view signature) {
        return file.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), file.begin(),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    if (file.empty()) {
        return {false, {}, std::string("empty file: ") + ReadableFormats};
    }
    if (startsWith("\x89PNG")) {
        return decodePng(file);
    }
    // "B" alone may be a BMP cut after one byte; nothing else that short
    // claims a form.
    if (startsWith("BM") || (file.size() == 1 && file[0] == 'B')) {
        return decodeBmp(file);
    }
    // Pictures users may bring by mistake, named so the message says what
    // the file is.
    struct Known {
        std::string_view signature;
        const char* name;
    };
    // string_view literals: several signatures hold zero bytes.
    using namespace std::string_view_literals;
    static constexpr Known known[] = {
        {"GIF87a"sv, "a GIF picture"},
        {"GIF89a"sv, "a GIF picture"},
        {"\xFF\xD8\xFF"sv, "a JPEG picture"},
        {"II*\0"sv, "a TIFF picture"},
        {"MM\0*"sv, "a TIFF picture"},
        {"RIFF"sv, "a RIFF file (WebP or another)"},
        {"qoif"sv, "a QOI picture"},
        {"\0\0\0\x0CjP  "sv, "a JPEG 2000 picture"},
        {"P6"sv, "a PPM picture"},
        {"P3"sv, "a PPM picture"},
    };
    for (const Known& k : known) {
        if (startsWith(k.signature)) {
            return {false, {}, std::string(k.name) + ": " + ReadableFormats};
        }
    }
    return {false, {}, std::string("neither a BMP nor a PNG file: ") + ReadableFormats};
}

PictureVerdict checkPicture(const BmpImage& image, const CheckOptions& options) {
    const std::uint64_t count = std::uint64_t{image.width} * image.height;
    assert(image.pixels.size() == count * 3);

    PictureVerdict verdict;
    const Judged judged{image, options.unfinished};
    Fault repeated;
    verdict.distinctColours = countDistinctColours(image, judged, count, repeated) + countDistinctWide(image, repeated);

    const bool paletteFits = count > 0 && count <= LargestPalette;
    std::uint32_t channelSize = 0;
    Fault offPalette;
    std::uint64_t black = 0;
    std::size_t nextWide = 0;
    if (paletteFits) {
        channelSize = computeChannelSize(static_cast<std::uint32_t>(count));
    }
    const std::array<bool, 256> isLevel =
        levelTable(paletteFits ? channelLevels(channelSize) : std::vector<std::uint32_t>{});
    for (std::uint64_t pixel = 0; pixel < count; ++pixel) {
        const bool wide = nextWide < image.wide.size() && image.wide[nextWide].pixel == pixel;
        nextWide += wide ? 1 : 0;
        const std::uint8_t* rgb = image.pixels.data() + pixel * 3;
        if (!wide && (rgb[0] | rgb[1] | rgb[2]) == 0) {
            ++black;
        }
        if (paletteFits && (wide || !(isLevel[rgb[0]] && isLevel[rgb[1]] && isLevel[rgb[2]]))) {
            note(offPalette, pixel);
        }
    }
    verdict.paintedPixels = options.unfinished ? count - black : count;

    std::vector<std::string> faults;
    if (count == 0) {
        faults.push_back("the picture has no pixels");
    } else if (!paletteFits) {
        faults.push_back(pixels(count) + ", more than the " + std::to_string(LargestPalette) +
                         " colours of the largest palette");
    }
    if (repeated.count > 0) {
        faults.push_back(pixels(repeated.count) + (repeated.count == 1 ? " repeats" : " repeat") +
                         " a colour used before (" + describe(repeated, image) + ")");
    }
    if (offPalette.count > 0) {
        faults.push_back(pixels(offPalette.count) + " outside the " + std::to_string(channelSize) + "-level palette (" +
                         describe(offPalette, image) + ")");
    }
    verdict.passes = faults.empty();
    for (std::size_t i = 0; i < faults.size(); ++i) {
        verdict.failure += (i == 0 ? "" : "; ") + faults[i];
    }
    return verdict;
}

int checkFiles(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& errors) {
    bool anyFailed = false;
    bool anyUnreadable = false;
    for (const std::string& path : paths) {
        const bool standardInput = path == StandardInputName;
        const std::string name = standardInput ? "(standard input)" : path;
        const FileReadResult file =
            standardInput ? readStandardInputBounded(CheckFileLimit) : readFileBounded(path, CheckFileLimit);
        if (!file.read) {
            errors << "huespiral-check: " << name << ": " << file.error << std::endl;
            anyUnreadable = true;
            continue;
        }
        const BmpReadResult picture = decodePicture(file.bytes);
        if (picture.tooManyPixels) {
            // A valid picture, which cannot pass: a verdict, not an error.
            out << name << ": " << picture.image.width << " x " << picture.image.height << ": FAILS: " << picture.error
                << std::endl;
            anyFailed = true;
            continue;
        }
        if (!picture.read) {
            errors << "huespiral-check: " << name << ": " << picture.error << std::endl;
            anyUnreadable = true;
            continue;
        }
        const PictureVerdict verdict = checkPicture(picture.image, options);
        out << name << ": " << picture.image.width << " x " << picture.image.height << ", ";
        if (options.unfinished) {
            out << verdict.paintedPixels << (verdict.paintedPixels == 1 ? " painted pixel, " : " painted pixels, ");
        }
        out << verdict.distinctColours << (verdict.distinctColours == 1 ? " distinct colour: " : " distinct colours: ")
            << (verdict.passes ? options.unfinished ? "every painted pixel a different palette colour"
                                                    : "every pixel a different palette colour"
                               : "FAILS: " + verdict.failure)
            << std::endl;
        anyFailed = anyFailed || !verdict.passes;
    }
    return anyUnreadable ? 2 : anyFailed ? 1 : 0;
}

} // namespace huespiral
