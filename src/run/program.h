// What each painting program does before anything else: its standard
// streams, the signals that would end it, and running out of memory.
#pragma once

namespace huespiral {

// Which of descriptors 0 to 2 were closed when the program started, before
// startProgram put /dev/null in their place.
struct ClosedStreams {
    bool input = false;
    bool output = false;
    bool errors = false;
};

// Keeps descriptors 0 to 2 open (on /dev/null where closed), ignores
// SIGPIPE and SIGXFSZ so that write errors come back as results, makes
// every signal that ends the process remove a picture file in progress
// first, and ends the process with "`program`: out of memory" when memory
// runs out. `program` must outlive the process (a string literal). Gives
// the streams that were closed, for a program whose output they are.
ClosedStreams startProgram(const char* program);

} // namespace huespiral
