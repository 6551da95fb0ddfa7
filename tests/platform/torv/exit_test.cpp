// Calls made while the process exits, from destructors of static objects, as a binding does
// when it gives its handles back late.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

// A thread loads a producer and is left behind, as an update that gave up waiting for it leaves
// it; the process then ends. What the load read of the producer's own state must not be
// destroyed beneath it by the exit (a ThreadSanitizer build reports such a race, and halts).
void LoadOnALeftThreadAndExit() {
    if (TORV_Library_Initialize() != 0) {
        std::exit(1);
    }
    static std::atomic<bool> loaded{false};
    std::thread([] {
        const char* folder = std::getenv("GENICAM_GENTL64_PATH");
        const std::string path = std::string(folder ? folder : "") + "/kelvane_sim_gev.cti";
        TORV_PRODUCER_LIBRARY* library = nullptr;
        TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library);
        // Relaxed: the exit is not ordered after the load, as a thread left behind is not.
        loaded.store(true, std::memory_order_relaxed);
    }).detach();
    while (!loaded.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::exit(0);
}

TEST(SdkAtExit, AProducerLoadedOnAThreadLeftBehindKeepsItsStateThroughTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadOnALeftThreadAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace torv_test
