// The run that huespiral-paint's options ask for: the seed and size of a
// --from picture, the pictures' files and the run's settings. Apart from the
// options themselves, so that reading a command line needs no picture reader
// nor PNG writer.
#pragma once

#include <string>

#include "paint/paint_options.h"
#include "run/run.h"
#include "run/snapshots.h"

namespace huespiral {

// Settles --from: the seed and size of the picture named, found as
// huespiral-check --origin finds them, put in the options as if given by
// --seed and --size. Returns the problem, the line after "huespiral-paint: ":
// the picture cannot be read, or no seed explains it, and why, in
// huespiral-check --origin's words. Empty when settled, or
// without --from. The picture is held whole only while it is searched.
std::string settlePictureOrigin(PaintOptions& options);

// The pictures' files: in the options' folder, numbered with the digits
// their count needs, in their format; every picture wanted.
PictureFiles paintFiles(const PaintOptions& options);

// The run the options ask for, with every picture of paintFiles where
// writesFiles, and none of its outputs to a stream or a program yet: raw
// frames, progress and the seed line are the entry point's.
RunSettings paintSettings(const PaintOptions& options);

} // namespace huespiral
