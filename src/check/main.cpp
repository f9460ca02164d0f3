// huespiral-check: tells whether BMP pictures use every colour of the
// generator's palette for their size at most once, each pixel a different one.
#include <iostream>
#include <string>
#include <vector>

#include "check/picture_check.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: huespiral-check PICTURE.bmp..." << std::endl;
        return 2;
    }
    const std::vector<std::string> paths(argv + 1, argv + argc);
    const int status = huespiral::checkFiles(paths, std::cout, std::cerr);
    // A verdict that never reached its reader must not end in success.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "huespiral-check: cannot write to standard output" << std::endl;
        return 2;
    }
    return status;
}
