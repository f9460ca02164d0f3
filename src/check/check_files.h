// huespiral-check's pictures, one after the other: each file read, judged
// and its verdict printed, in both of the program's modes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "picture/picture_check.h"

namespace huespiral {

// Checks each file in turn ("-": standard input): one line per readable file
// on `out` (a picture of too many pixels among them, which fails), one line
// per unreadable or malformed file on `errors`, and one for a file whose
// check ran out of memory. Returns 0 when every file passes, 2 when any
// could not be read or is malformed, else 1.
int checkFiles(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& errors);

// huespiral-check --origin [--replay]: each file in turn ("-": standard
// input), its originVerdict on `out` per readable file, one line on `errors`
// per unreadable or malformed one. Returns 0 when every picture's seed is
// found (and with replay every pixel painted again the same), 2 when any
// file could not be read or is malformed, else 1.
int originFiles(const std::vector<std::string>& paths, bool replay, std::ostream& out, std::ostream& errors);

} // namespace huespiral
