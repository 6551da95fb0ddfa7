// libFuzzer target: camera settings files, parsed and applied to a camera with selectors.

#include <cstdio>
#include <cstdlib>

#include "settings_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = kelvane::fuzz::FuzzSettingsOnce(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "settings fuzz check failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
