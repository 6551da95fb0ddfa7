// libFuzzer target: zipped descriptions, from the archive reader on.

#include <cstdio>
#include <cstdlib>

#include "description_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = kelvane::fuzz::FuzzZippedDescriptionOnce(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "zip fuzz check failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
