/*
 * Chooses vector kernels at run time and forwards calls to them. The processor's level is detected
 * once, a table holds the kernels for each level, and each wrapper looks up its entry under the
 * caller's cap. A wrapper returns 0 when no kernel fits, so the caller must be ready to do the
 * whole job in scalar code; otherwise it passes on the kernel's result, which DecodeSingle, for
 * one, takes as the number of samples done. Between StartKernelTrace and StopKernelTrace, the
 * kernels handed out are also recorded in one process-wide list.
 */
#include "simd.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "simd_levels.h"

namespace torv_ipl_impl {

SimdLevel ActiveSimdLevel() {
    // The static is initialised once, even with several threads calling, so a change to
    // TORV_IPL_SIMD after the first call has no effect.
    static const SimdLevel level = [] {
        // Needed in case this runs during static initialisation, before the compiler's runtime has
        // filled in its processor data.
        __builtin_cpu_init();
        SimdLevel best = SimdLevel::None;
        if (__builtin_cpu_supports("ssse3")) {
            best = SimdLevel::Ssse3;
        }
        if (__builtin_cpu_supports("avx2")) {
            best = SimdLevel::Avx2;
            // The compiler's check includes the operating system's support of the wide registers.
            if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
                // Reached only with AVX2 present, which matters because this level's table reuses
                // AVX2 kernels.
                best = SimdLevel::Avx512;
            }
        }
        if (const char* cap = std::getenv("TORV_IPL_SIMD")) {
            // Starting from the detected level means an unrecognised value changes nothing.
            SimdLevel limit = best;
            if (std::strcmp(cap, "none") == 0) {
                limit = SimdLevel::None;
            } else if (std::strcmp(cap, "ssse3") == 0) {
                limit = SimdLevel::Ssse3;
            } else if (std::strcmp(cap, "avx2") == 0) {
                limit = SimdLevel::Avx2;
            }
            // The variable can lower the level but not raise it: "avx2" on a machine with only
            // SSSE3 stays at Ssse3. The comparison relies on the enumerators rising with the
            // level.
            best = static_cast<int>(limit) < static_cast<int>(best) ? limit : best;
        }
        return best;
    }();
    return level;
}

namespace {

// The kernels of every level, each level's own over those of the level below. Nothing here
// runs a level's code: the tables only hold its addresses.
struct LevelTables {
    // The enumerator is the index, so a further level needs a larger array as well as its own
    // block in the constructor.
    SimdKernels at[4];  // by SimdLevel

    // One k is carried through all the blocks and copied into its slot at the end of each, so a
    // level inherits whatever it doesn't replace. The blocks must stay in rising order, and an
    // assignment must stand before its level's copy.
    LevelTables() {
        SimdKernels k;  // None: no vector kernel at all
        at[int(SimdLevel::None)] = k;

        // This level sets no 16-bit demosaic kernels, so those two wrappers return 0 here.
        k.demosaic8 = ssse3::Demosaic8;
        k.lookUpBytes = ssse3::LookUpBytes;
        k.groupHighBytes = ssse3::GroupHighBytes;
        k.groupToWords = ssse3::GroupToWords;
        k.reverse1 = ssse3::Reverse1;
        k.reverse3 = ssse3::Reverse3;
        k.swapRedBlue8 = ssse3::SwapRedBlue8;
        k.narrow16To8 = ssse3::Narrow16To8;
        k.unpackStream = ssse3::UnpackStream;
        // The index is the pixel size in bytes minus one, as StripKernelFor reads it; a null last
        // entry means there is no streaming variant.
        k.turn[0] = {16, 16, ssse3::Strip8, nullptr};
        k.turn[1] = {8, 8, ssse3::Strip16, nullptr};
        k.turn[2] = {4, 4, ssse3::Strip24, nullptr};
        k.turn[3] = {4, 4, ssse3::Strip32, nullptr};
        at[int(SimdLevel::Ssse3)] = k;

        // reverse3 and swapRedBlue8 are not replaced below, so the SSSE3 versions keep serving
        // this level and the next.
        k.demosaic8 = avx2::Demosaic8;
        k.demosaic16To8 = avx2::Demosaic16To8;
        k.demosaic16ToWords = avx2::Demosaic16ToWords;
        k.lookUpBytes = avx2::LookUpBytes;
        k.groupHighBytes = avx2::GroupHighBytes;
        k.groupToWords = avx2::GroupToWords;
        k.reverse1 = avx2::Reverse1;
        k.narrow16To8 = avx2::Narrow16To8;
        k.unpackStream = avx2::UnpackStream;
        k.turn[0] = {32, 16, avx2::Strip8, nullptr};
        k.turn[1] = {16, 8, avx2::Strip16, nullptr};
        k.turn[2] = {8, 8, avx2::Strip24, nullptr};
        // Streaming stores only where measured faster: 4-byte pixels (8 destination rows open at
        // a time). With 16 rows open (1-byte pixels) the write-combining buffers run out.
        k.turn[3] = {8, 8, avx2::Strip32, avx2::Strip32Stream};
        at[int(SimdLevel::Avx2)] = k;

        // The only kernel with a version of its own at this level; the others remain as set above.
        k.lookUpBytes = avx512::LookUpBytes;
        at[int(SimdLevel::Avx512)] = k;
    }
};

// The kernels a call may use: the machine's level, capped by the caller's.
const SimdKernels& Kernels(SimdLevel cap) {
    // Built on the first call and constant afterwards, so the returned reference stays valid and
    // can be read without a lock.
    static const LevelTables tables;
    return tables.at[static_cast<int>(WidestLevel(cap))];
}

struct KernelTrace {
    // Read without the mutex, so that a kernel call costs just one atomic load while tracing is
    // off.
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::vector<std::uintptr_t> kernels;  // guarded by mutex
};
KernelTrace& Trace() {
    static KernelTrace trace;
    return trace;
}

// The kernel, recorded first while a trace is on.
template <typename Kernel>
Kernel* Traced(Kernel* kernel) {
    KernelTrace& trace = Trace();
    // Relaxed order is enough because the mutex protects the list itself. A call that overlaps the
    // start or stop of a trace may or may not be recorded. Null is let through for StripKernelFor,
    // whose streaming entry can be missing.
    if (kernel != nullptr && trace.on.load(std::memory_order_relaxed)) {
        // Kernels have different signatures; as integers their addresses fit in one list and can
        // be sorted.
        const auto address = reinterpret_cast<std::uintptr_t>(kernel);
        std::lock_guard<std::mutex> lock(trace.mutex);
        // Keeps each address once, so the list is bounded by the number of kernels, not by the
        // number of calls.
        if (std::find(trace.kernels.begin(), trace.kernels.end(), address) == trace.kernels.end()) {
            trace.kernels.push_back(address);
        }
    }
    return kernel;
}

}  // namespace

void StartKernelTrace() {
    KernelTrace& trace = Trace();
    std::lock_guard<std::mutex> lock(trace.mutex);
    // Emptied before the flag goes up, so results of an earlier trace don't mix into this one.
    trace.kernels.clear();
    trace.on.store(true);
}

std::vector<std::uintptr_t> StopKernelTrace() {
    KernelTrace& trace = Trace();
    // Cleared before taking the lock, so that new calls stop recording while the list is
    // collected.
    trace.on.store(false);
    std::lock_guard<std::mutex> lock(trace.mutex);
    std::vector<std::uintptr_t> kernels = std::move(trace.kernels);
    // A moved-from vector has unspecified contents; clearing makes it surely empty.
    trace.kernels.clear();
    // Sorted so that the result doesn't depend on the order in which kernels ran.
    std::sort(kernels.begin(), kernels.end());
    return kernels;
}

std::uint32_t Demosaic8Simd(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                            std::uint32_t width, unsigned siteParity, bool redRow, int output, std::uint8_t* dst,
                            SimdLevel cap) {
    const auto kernel = Kernels(cap).demosaic8;
    return kernel != nullptr ? Traced(kernel)(up, cur, down, width, siteParity, redRow, output, dst) : 0;
}

std::uint32_t Demosaic16To8Simd(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                                std::uint32_t width, unsigned siteParity, bool redRow, unsigned shift, int output,
                                std::uint8_t* dst, SimdLevel cap) {
    const auto kernel = Kernels(cap).demosaic16To8;
    // Output 2 is turned down even where a kernel exists. Returning before Traced keeps the
    // refused kernel out of the trace.
    if (kernel == nullptr || output == 2) {
        return 0;
    }
    return Traced(kernel)(up, cur, down, width, siteParity, redRow, shift, output, dst);
}

std::uint32_t Demosaic16ToWordsSimd(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                                    std::uint32_t width, unsigned siteParity, bool redRow, unsigned channels,
                                    bool blueFirst, std::uint16_t alpha, std::uint8_t* dst, SimdLevel cap) {
    const auto kernel = Kernels(cap).demosaic16ToWords;
    // Other channel counts fall back to the caller's scalar code.
    if (kernel == nullptr || (channels != 3 && channels != 4)) {
        return 0;
    }
    return Traced(kernel)(up, cur, down, width, siteParity, redRow, channels, blueFirst, alpha, dst);
}

std::uint64_t LookUpBytesSimd(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                              bool keepFourth, SimdLevel cap) {
    const auto kernel = Kernels(cap).lookUpBytes;
    return kernel != nullptr ? Traced(kernel)(bytes, count, table, keepFourth) : 0;
}

std::uint64_t GroupHighBytesSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst,
                                 SimdLevel cap) {
    const auto kernel = Kernels(cap).groupHighBytes;
    // The conditional operator binds last, so both tests guard the call: a depth of 8 returns 0
    // and records nothing.
    return kernel != nullptr && (bits == 10 || bits == 12) ? Traced(kernel)(src, count, bits, dst) : 0;
}

std::uint64_t GroupToWordsSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst,
                               SimdLevel cap) {
    const auto kernel = Kernels(cap).groupToWords;
    return kernel != nullptr && (bits == 10 || bits == 12) ? Traced(kernel)(src, count, bits, dst) : 0;
}

std::uint64_t ReversePixelsSimd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count,
                                unsigned pixelBytes, SimdLevel cap) {
    const SimdKernels& kernels = Kernels(cap);
    // Pixels of 2 or 4 bytes have no reversing kernel at any level and give 0.
    const auto kernel = pixelBytes == 1 ? kernels.reverse1 : pixelBytes == 3 ? kernels.reverse3 : nullptr;
    return kernel != nullptr ? Traced(kernel)(src, dst, count) : 0;
}

std::uint64_t SwapRedBlue8Simd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, SimdLevel cap) {
    const auto kernel = Kernels(cap).swapRedBlue8;
    return kernel != nullptr ? Traced(kernel)(src, dst, count) : 0;
}

std::uint64_t Narrow16To8Simd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, std::uint16_t mask,
                              unsigned shift, SimdLevel cap) {
    const auto kernel = Kernels(cap).narrow16To8;
    return kernel != nullptr ? Traced(kernel)(src, dst, count, mask, shift) : 0;
}

std::uint64_t UnpackBitstreamSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, bool toBytes,
                                  std::uint8_t* dst, SimdLevel cap) {
    const auto kernel = Kernels(cap).unpackStream;
    return kernel != nullptr && (bits == 10 || bits == 12) ? Traced(kernel)(src, count, bits, toBytes, dst) : 0;
}

// Hands the kernels out instead of running them. Both are recorded at this point, so a trace can
// list a strip or streaming kernel that the caller then doesn't use.
StripKernel StripKernelFor(unsigned pixelBytes, SimdLevel cap) {
    if (pixelBytes < 1 || pixelBytes > 4) {
        return {};
    }
    const SimdKernels::Turn& turn = Kernels(cap).turn[pixelBytes - 1];
    Traced(turn.strip);
    Traced(turn.stream);
    return {turn.rows, turn.cols, turn.strip, turn.stream};
}

}  // namespace torv_ipl_impl
