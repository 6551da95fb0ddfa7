// Calls made while the process exits, from destructors of static objects, as a binding does
// when it gives its handles back late.
#include <cstdio>
#include <cstdlib>

#include "sim_fixture.h"

namespace torv_test {
namespace {

struct HandlesGivenBackAtExit {
    TORV_SYSTEM* system = nullptr;
    TORV_PRODUCER_LIBRARY* library = nullptr;
    ~HandlesGivenBackAtExit() {
        size_t size = 0;
        const int key = CodeOf(TORV_System_GetKey(system, nullptr, &size));
        const int system = CodeOf(TORV_System_Destruct(this->system));
        const int library = CodeOf(TORV_ProducerLibrary_Destruct(this->library));
        std::fprintf(stderr, "codes at exit: %d %d %d\n", key, system, library);
    }
};

void StartAndExitWithoutClosing() {
    // Made before the library starts, so destroyed after the library has seen the exit.
    static HandlesGivenBackAtExit handles;
    const char* folder = std::getenv("GENICAM_GENTL64_PATH");
    const std::string path = std::string(folder ? folder : "") + "/kelvane_sim_u3v.cti";
    if (TORV_Library_Initialize() != 0 ||
        TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &handles.library) != 0) {
        std::fprintf(stderr, "setup failed: %s\n", ReadLastError().text.c_str());
        std::exit(1);
    }
    TORV_SYSTEM_DESCRIPTOR* descriptor = nullptr;
    TORV_ProducerLibrary_GetSystem(handles.library, &descriptor);
    TORV_SystemDescriptor_OpenSystem(descriptor, &handles.system);
    std::exit(0);
}

TEST(SdkAtExit, CallsFromStaticDestructorsFailWithNotInitialized) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, so the order of exit is real
    EXPECT_EXIT(StartAndExitWithoutClosing(), ::testing::ExitedWithCode(0), "codes at exit: 2 2 2");
}

}  // namespace
}  // namespace torv_test
