// A program that loads the image library at run time, uses it and closes it again must not
// crash afterwards: the cache's thread runs the library's code.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

using Construct = int (*)(std::uint32_t, std::uint32_t, std::uint32_t, void**);
using Destruct = int (*)(void*);

void UseCloseAndOutliveTheSweep() {
    void* library = dlopen(KELVANE_IMAGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::exit(2);
    }
    const auto construct = reinterpret_cast<Construct>(dlsym(library, "TORV_IPL_Image_Construct"));
    const auto destruct = reinterpret_cast<Destruct>(dlsym(library, "TORV_IPL_Image_Destruct"));
    void* image = nullptr;
    // A cached block: the cache's thread now sleeps until it is idle.
    if (construct == nullptr || destruct == nullptr || construct(0x01080001, 1024, 1024, &image) != 0 ||
        destruct(image) != 0 || dlclose(library) != 0) {
        std::exit(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // past the block's idle time
    std::exit(0);
}

TEST(ImageLibrary, ClosingItLeavesNoThreadInUnloadedCode) {
    EXPECT_EXIT(UseCloseAndOutliveTheSweep(), testing::ExitedWithCode(0), "");
}

}  // namespace
