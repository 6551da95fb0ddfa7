// The producer's state outlives a session and the process's clean-up: a consumer that unloads
// the library without closing it and loads it again, one that closes it while the process ends,
// and one that closes and opens it again while a list update is still inside. Each case runs in a
// fresh process, so what the loader and the exit really do is seen.
#include "stream_fixture.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ksim_test {
namespace {

using namespace ksim::remote;

class UnloadAndExit : public StreamFixture {
protected:
    // An open camera, acquiring at a high rate into queued buffers.
    void Acquire() {
        Open("gev", "40001001");
        SetRate(200);
        Announce(4);
        QueueAll();
        Start();
        Wait();
    }
};

// Unloads without GCCloseLib, loads again and runs a whole session: the new load starts fresh.
TEST_F(UnloadAndExit, ReloadAfterUnloadWithoutCloseStartsFresh) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Open("gev", "40001001");
            Announce(2);
            QueueAll();
            void* library = gentl().library;
            dlclose(library);
            GenTL again;
            if (!again.Load(ProducerPath("gev"))) std::_Exit(3);
            if (again.GCInitLib() != GC_ERR_SUCCESS) std::_Exit(4);
            TL_HANDLE system = nullptr;
            if (again.TLOpen(&system) != GC_ERR_SUCCESS) std::_Exit(5);
            // A handle of the first load is unknown to the second.
            if (again.DSClose(stream) != GC_ERR_INVALID_HANDLE) std::_Exit(6);
            if (again.TLClose(system) != GC_ERR_SUCCESS) std::_Exit(7);
            if (again.GCCloseLib() != GC_ERR_SUCCESS) std::_Exit(8);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// GCCloseLib from an exit handler while the stream acquires and a consumer thread waits.
GenTL* g_atExitLibrary = nullptr;
void CloseAtExit() {
    if (g_atExitLibrary != nullptr && g_atExitLibrary->GCCloseLib() != GC_ERR_SUCCESS) std::_Exit(9);
}

TEST_F(UnloadAndExit, CloseLibFromAnExitHandlerWhileAcquiringEndsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 10; ++run) {
        EXPECT_EXIT(
            {
                Acquire();
                g_atExitLibrary = &gentl();
                std::atexit(CloseAtExit);
                std::thread([this] {
                    for (;;) {
                        EVENT_NEW_BUFFER_DATA data{};
                        size_t size = sizeof data;
                        if (gentl().EventGetData(event, &data, &size, 1000) != GC_ERR_SUCCESS) return;
                        gentl().DSQueueBuffer(stream, data.BufferHandle);
                    }
                }).detach();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << "run " << run;
    }
}

// GCCloseLib from another thread while a list update stalls inside the producer.
TEST_F(UnloadAndExit, CloseLibWhileAStalledUpdateIsOutEndsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OpenProducer producer("gev");
            if (!producer.ok) std::_Exit(3);
            auto setStall = reinterpret_cast<PKelvaneSim_SetUpdateStall>(dlsym(producer.gentl.library, "KelvaneSim_SetUpdateStall"));
            auto stalled = reinterpret_cast<PKelvaneSim_GetStalledUpdates>(dlsym(producer.gentl.library, "KelvaneSim_GetStalledUpdates"));
            if (setStall == nullptr || stalled == nullptr || setStall(300) != 0) std::_Exit(4);
            GC_ERROR updated = GC_ERR_ERROR;
            std::thread update([&] {
                bool8_t changed = 0;
                updated = producer.gentl.TLUpdateInterfaceList(producer.system, &changed, 100);
            });
            uint32_t count = 0;
            while (stalled(&count) == 0 && count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (producer.gentl.GCCloseLib() != GC_ERR_SUCCESS) std::_Exit(5);
            // A new session takes the freed memory meanwhile.
            if (producer.gentl.GCInitLib() != GC_ERR_SUCCESS) std::_Exit(6);
            update.join();
            // The stalled update counted itself out of the session it came in by.
            if (stalled(&count) != 0 || count != 0) {
                std::fprintf(stderr, "stalled updates of the new session: %u\n", count);
                std::_Exit(7);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ksim_test
