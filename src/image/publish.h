// Publishing a file: its bytes, from a producer, appear under its name only
// once complete, and an older file of that name stays as it was until then.
//
// What holds:
// - A failed write, a full disk or a file-size limit leaves no partial or
//   temporary file and the older file untouched; every error that can be
//   known is known before the new file takes the name.
// - A signal whose default action ends the process and that can be caught
//   (all but SIGKILL and SIGSTOP, once removeTemporaryFileOnSignals is
//   installed) removes the temporary file in progress first, then ends the
//   process as that signal does.
// - SIGKILL, or the out-of-memory killer, can leave a temporary name
//   (PATH.partial-PID-SUFFIX): beside a named temporary file mid-write, and,
//   for the instant between naming and renaming, beside a file without a
//   name too. removeLeftoverTemporaries removes those of processes that are
//   gone.
// - A file published with Durability::Synced survives a power cut once
//   publishFile returns. Of one published with Durability::Cached a power
//   cut may leave the older file, nothing, or, on some file systems, an
//   empty or short file under the name.
// - Two processes publishing the same name each publish whole files; the
//   last rename wins.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace huespiral {

// Takes the next block of a file's bytes; false stops the producer.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Hands a whole file to the sink, block by block in file order; returns
// false when the sink refused a block.
using ByteProducer = std::function<bool(const ByteSink&)>;

struct PublishResult {
    bool published = false; // the file has its name, whole
    std::string error;      // the system's reason when not published
    std::string syncError;  // published, but its folder could not be synced (Durability::Synced only)
};

// The moments of a publication, in order, at which PublishOptions::observe
// is called.
enum class PublishStage {
    Opened,       // the new file is open, nothing written yet
    BlockWritten, // one more block has reached the file
    Written,      // every byte written and, where asked, synced; not yet named
    Naming,       // the temporary name exists; catchable signals are held back
};

enum class Durability {
    Cached, // complete or the older file, as long as the system runs
    Synced, // the data on the disk before the name, the folder after it
};

// How publishFile goes about its work; the defaults are what the program
// uses, the other settings let tests reach the rare paths.
struct PublishOptions {
    Durability durability = Durability::Cached;
    // false: always through a named temporary file, as where the file system
    // offers no files without a name.
    bool unnamedFile = true;
    // The part of each temporary name that differs between attempts; empty:
    // random numbers from the system.
    std::function<std::uint64_t()> nameSuffix;
    // Called at each stage when set.
    std::function<void(PublishStage)> observe;
};

// Writes the bytes of `produce` to path so that they appear there only once
// complete: where the file system allows, into a file without a name in the
// target's folder, named at the end; elsewhere through a named temporary
// file beside it. A replaced file's permission bits carry over to the new
// one. The folder is never created. An exception from the producer passes
// through, after the new file is discarded.
PublishResult publishFile(const std::string& path, const ByteProducer& produce, const PublishOptions& options = {});

// Makes every signal whose default action ends the process, and that is at
// its default, first remove the named temporary file a publication has in
// progress, then end the process as it would have. A signal the process
// ignores, or that another part of the process handles, stays so.
void removeTemporaryFileOnSignals();

// Removes what the process has in progress and not finished: the named
// temporary file of a publication, if any, and the folders prepareFolder
// made that are still empty. Uses only async-signal-safe calls, so a signal
// or new-handler may call it.
void removeTemporaryFileInProgress() noexcept;

// Makes `folder` and any missing parents, as `mkdir -p` does, and tells
// whether files can be published there. Empty when it is a folder this
// process may write into; else the problem, naming the folder (and a
// symbolic link to nothing on its way as such). The folders it made are
// removed again when it then fails, and otherwise when the process ends
// while they are still empty: at exit, or through
// removeTemporaryFileInProgress. Nothing it did not make is ever removed.
std::string prepareFolder(const std::string& folder);

// Temporary names left beside these paths by killed processes: a name of
// the form publishFile makes, for one of `paths`, of a regular file last
// changed LeftoverAge seconds or more before `nowSeconds`, whose process id
// no process has. Names of any other form, younger ones, and those of a
// running process (this one, another run, a process of another user) stay.
constexpr std::int64_t LeftoverAge = 600; // seconds

// Removes those leftovers and returns their names; errors are ignored, as
// the leftover only takes space.
std::vector<std::string> removeLeftoverTemporaries(std::span<const std::string> paths, std::int64_t nowSeconds);

} // namespace huespiral
