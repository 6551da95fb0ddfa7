// libFuzzer target: the description loader (XML parser and node graph) and node evaluation.

#include <cstdio>
#include <cstdlib>

#include "description_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = kelvane::fuzz::FuzzDescriptionOnce(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "description fuzz check failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
