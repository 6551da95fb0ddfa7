// libFuzzer target: the formula parser and evaluator.

#include "formula_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = kelvane::fuzz::FuzzFormulaOnce(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "formula fuzz check failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
