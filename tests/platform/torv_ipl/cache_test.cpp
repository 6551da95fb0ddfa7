// The pixel block cache as the system sees it: memory it frees goes back, and a child of fork
// frees its idle blocks too. A binary of its own, for its resident size is the whole process's.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "torv_ipl/torv_ipl.h"

namespace {

constexpr uint32_t kMono8 = 0x01080001;
constexpr long kMiB = 1L << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVANE_SANITIZED 1
#endif
#endif

// Under a sanitizer the resident size also holds the shadow it writes for every block mapped and
// unmapped and each new thread's allocator caches, none of which it gives back: the process
// grows by megabytes whether or not the cache frees its blocks. ThreadSanitizer also refuses to
// start a thread in the child of a process that has threads, which the child's sweeper is.
#if defined(KELVANE_SANITIZED)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "resident size includes the sanitizer's shadow"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

long ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
        std::abort();
    }
    std::fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

// Waits for the cache's own thread to free idle blocks: until the resident size is below
// `limit`, or long after the two seconds a block may stay idle.
long WaitForResidentBelow(long limit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long resident = ResidentBytes();
    while (resident >= limit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        resident = ResidentBytes();
    }
    return resident;
}

TORV_IPL_IMAGE_HANDLE MakeTouched(uint32_t width, uint32_t height) {
    TORV_IPL_IMAGE_HANDLE image = nullptr;
    if (TORV_IPL_Image_Construct(kMono8, width, height, &image) != 0) {
        std::abort();
    }
    uint8_t* pixels = nullptr;
    TORV_IPL_Image_GetData(image, &pixels);
    std::memset(pixels, 1, size_t{width} * height);
    return image;
}

// A camera session: frames of a 2.3 MB sensor, four in flight, made and dropped on `threads`
// acquisition threads.
void Session(int threads) {
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([] {
            for (int frame = 0; frame < 40; frame += 4) {
                std::vector<TORV_IPL_IMAGE_HANDLE> images;
                for (int k = 0; k < 4; ++k) {
                    images.push_back(MakeTouched(1920, 1200));
                }
                for (TORV_IPL_IMAGE_HANDLE image : images) {
                    TORV_IPL_Image_Destruct(image);
                }
            }
        });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
}

// Once the cache frees its blocks, whether asked to or by its own thread when they are idle,
// their memory is the system's again, session after session.
TEST(CachedMemory, FreedBlocksGoBackToTheSystem) {
    SKIP_UNDER_SANITIZER();
    size_t released = 0;
    Session(1);  // the threads' and the allocator's own memory is there from now on
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);
    const long start = ResidentBytes();
    for (int round = 0; round < 3; ++round) {
        Session(round == 2 ? 4 : 1);
        ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);
        EXPECT_GE(released, size_t{4} * 1920 * 1200);
        EXPECT_LT(ResidentBytes(), start + 4 * kMiB) << "after session " << round << " and a release";
    }
    Session(1);
    EXPECT_LT(WaitForResidentBelow(start + 4 * kMiB), start + 4 * kMiB) << "after a session and the idle sweep";
}

// A child of fork has none of its parent's threads: its cache starts a sweeper of its own.
TEST(CachedMemory, ChildOfForkFreesIdleBlocks) {
    SKIP_UNDER_SANITIZER();
    TORV_IPL_Image_Destruct(MakeTouched(2048, 2048));  // the parent's sweeper runs
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        size_t released = 0;
        TORV_IPL_Library_ReleaseCachedMemory(&released);
        const long before = ResidentBytes();
        TORV_IPL_Image_Destruct(MakeTouched(2048, 2048));
        _exit(WaitForResidentBelow(before + kMiB) < before + kMiB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's idle block was not freed";
}

}  // namespace
