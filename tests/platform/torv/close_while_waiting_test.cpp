// Closing the library while another thread waits for a buffer, then starting it again and
// loading the same producer, in a fresh process that ends right after its last close: the
// producers must be closed and unloaded before the process's static objects go.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sim_fixture.h"

namespace torv_test {
namespace {

// Many rounds, with the close coming from at once to a few milliseconds after the waiter
// starts: a close that overtakes the start of a wait must still end it with 2 or 3.
constexpr int kRounds = 40;

class CloseWhileWaiting : public OpenedCamera {
protected:
    void SetUp() override {}
    void TearDown() override {}

    // Starts the library, loads both producers afresh and opens one camera and its stream with
    // one buffer queued and the stream started but not the camera, so that a wait blocks.
    bool OpenAfresh() {
        interfaces_.clear();
        openInterfaces_.clear();
        const char* folder = std::getenv("GENICAM_GENTL64_PATH");
        u3v_.path = std::string(folder ? folder : "") + "/kelvane_sim_u3v.cti";
        TORV_SYSTEM_DESCRIPTOR* descriptor = nullptr;
        if (TORV_Library_Initialize() != 0 ||
            TORV_ProducerLibrary_Construct(u3v_.path.c_str(), u3v_.path.size() + 1, &u3v_.library) != 0 ||
            TORV_ProducerLibrary_GetSystem(u3v_.library, &descriptor) != 0 ||
            TORV_SystemDescriptor_OpenSystem(descriptor, &u3v_.system) != 0) {
            return false;
        }
        OpenDeviceAndStream(u3v_, "usb0", "HO0042");
        if (HasFailure()) return false;
        AnnounceAndQueue(1);
        return !HasFailure() && TORV_DataStream_StartAcquisition(stream_, 0, GENTL_INFINITE) == 0;
    }

    // Each round closes the library while a thread waits without limit and starts it again;
    // the last round leaves the process right after the close, with the waiter not joined.
    [[noreturn]] void CloseWhileAThreadWaitsThenExit() {
        static std::atomic<int> waitCode{-1};
        for (int round = 0; round < kRounds; ++round) {
            if (!OpenAfresh()) {
                std::fprintf(stderr, "round %d: cannot open again: %s\n", round, ReadLastError().text.c_str());
                std::exit(1);
            }
            waitCode = -1;
            TORV_DATA_STREAM* stream = stream_;
            std::thread waiter([stream] {
                TORV_BUFFER* buffer = nullptr;
                waitCode = CodeOf(TORV_DataStream_WaitForFinishedBuffer(stream, TORV_INFINITE, &buffer));
            });
            std::this_thread::sleep_for(std::chrono::microseconds((round % 8) * (round % 8) * 50));
            if (TORV_Library_Close() != 0) {
                std::fprintf(stderr, "round %d: close failed: %s\n", round, ReadLastError().text.c_str());
                std::exit(1);
            }
            if (round + 1 == kRounds) {
                waiter.detach();
                std::fprintf(stderr, "closed %d times while waiting\n", kRounds);
                std::exit(0);
            }
            waiter.join();
            // Ended by the close, or refused because the close came before the wait began.
            if (waitCode != TORV_RETURN_CODE_ABORTED && waitCode != TORV_RETURN_CODE_NOT_INITIALIZED) {
                std::fprintf(stderr, "round %d: the wait ended with %d\n", round, waitCode.load());
                std::exit(1);
            }
        }
        std::exit(1);
    }
};

TEST_F(CloseWhileWaiting, EndsTheWaitUnloadsTheProducerAndAllowsLoadingItAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EXIT(CloseWhileAThreadWaitsThenExit(), ::testing::ExitedWithCode(0),
                    "closed [0-9]+ times while waiting");
    }
}

}  // namespace
}  // namespace torv_test
