// The huespiral program: paints a picture that uses every colour of its
// palette exactly once. Arguments are ignored.
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>

#include "run/program.h"
#include "run/run.h"
#include "run/snapshots.h"

int main() {
    huespiral::startProgram("huespiral");
    try {
        huespiral::SystemRunIo io{{}, std::cout, std::cerr};
        // The age of a leftover is told by the system's time in seconds, not
        // by the run's clock, which the run reads exactly as it would with
        // no leftovers to look for.
        huespiral::removeLeftoverSnapshots(static_cast<std::int64_t>(std::time(nullptr)));
        return huespiral::runPainting(huespiral::ProgramSize, io, huespiral::unseededRandSource());
    } catch (const std::bad_alloc&) {
        std::cerr << "huespiral: out of memory" << std::endl;
        return EXIT_FAILURE;
    }
}
