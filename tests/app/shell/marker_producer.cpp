// A .cti file that is no producer: loading it writes the file KELVANE_TEST_MARKER names, so a
// test can tell whether the viewer loaded it.

#include <cstdio>
#include <cstdlib>

namespace {

struct Marker {
    Marker() {
        if (char const* path = std::getenv("KELVANE_TEST_MARKER")) {
            if (std::FILE* file = std::fopen(path, "w")) {
                std::fputs("loaded\n", file);
                std::fclose(file);
            }
        }
    }
};

Marker const marker;

}  // namespace
